// The All services page: one table of every instance of every service type
// on the network (name, type with its description, host, addresses, port,
// interface, last heard), ordered by any column, with one search over all of
// them and the picked row's details below. It browses every type the
// service-type browser lists, one instance enumerator each, from the first
// time the page is shown; the workers post to the page, which reads them on
// its own thread as the window reads its own.
#pragma once

#include <QString>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/empty_state.h"
#include "ui/qt_message_target.h"

class QLineEdit;
class QSplitter;
class QTableView;

namespace quorvel {

class AllServicesModel;
class AllServicesOrder;
class DetailsBox;
class TFoundInstance;
class tBJEnum;
struct LanguageCaptions;

using AllServicesTable = WithEmptyState<QTableView>;

class AllServicesPage : public QWidget {
  Q_OBJECT

 public:
  explicit AllServicesPage(QWidget* parent = nullptr);
  ~AllServicesPage() override;

  // The service types as the browser lists them ("_ipp._tcp."). Until the
  // page is first shown they are only kept; then each gets its enumerator
  // and a type that leaves takes its rows with it.
  void SetTypes(const std::vector<std::string>& entries);
  // Whether the page browses (it has been shown).
  bool Browsing() const { return browsing_; }
  void StartBrowsing();
  // Ends every enumerator and empties the table; SetTypes starts them anew.
  void StopAll();

  void ApplyCaptions(const LanguageCaptions& captions);
  // What the table says while nothing is listed (the window's honest state).
  void SetEmptyReason(const QString& reason);

  // The picked row's instance and its type ("_ipp._tcp"), if a row is picked.
  const TFoundInstance* PickedInstance() const;
  std::string PickedType() const;

  // Rows listed, rows the search shows, and the types they belong to.
  int Rows() const;
  int ShownRows() const;
  int Types() const;

  AllServicesTable* Table() const { return table_; }
  QLineEdit* Search() const { return search_; }
  DetailsBox* Details() const { return details_; }
  AllServicesModel* Model() const { return model_; }

 signals:
  // Rows, the search or the pick changed.
  void changed();

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Follow();
  void ReadChanged();
  void ReadType(const std::string& type, tBJEnum& enumerator);
  void ShowPicked();
  void NoteLeaving(int first, int last);
  void ShowEmptyText();
  int PickedSourceRow() const;

  AllServicesModel* model_ = nullptr;  // children of this page
  AllServicesOrder* order_ = nullptr;
  QLineEdit* search_ = nullptr;
  AllServicesTable* table_ = nullptr;
  DetailsBox* details_ = nullptr;
  QSplitter* split_ = nullptr;

  bool browsing_ = false;
  std::vector<std::string> entries_;                             // the types as the browser lists them
  std::map<std::string, std::unique_ptr<tBJEnum>> enumerators_;  // by type ("_ipp._tcp")
  std::map<std::string, QString> typeTexts_;
  std::uint32_t updateMessage_ = 0;
  QtMessageTarget target_{this};

  std::optional<std::pair<std::string, std::string>> picked_;  // type and instance name
  QString leftText_;      // "Printer has left the network at 12:03", while it stands
  QString instanceLeft_;  // the caption it is made from
  QString emptyReason_;
  QString nothingMatches_;
};

}  // namespace quorvel
