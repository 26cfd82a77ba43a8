// The box that shows the picked instance's details (instance_details.h) in
// a fixed-pitch font, or a line saying why it shows none. The rule under the
// TXT line is as long as the box has room for (41 signs at most), so that
// only a line of the instance's own that is longer than the box brings a
// horizontal scroll bar.
#pragma once

#include <QPlainTextEdit>
#include <optional>

#include "ui/instance_details.h"

namespace quorvel {

class DetailsBox : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit DetailsBox(QWidget* parent = nullptr);

  void ShowInstance(const TFoundInstance& instance);
  // A line in place of the details ("Printer has left the network at 12:03").
  void ShowMessage(const QString& text);
  void ClearDetails();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  int RuleLength() const;
  void Render();
  std::optional<TFoundInstance> shown_;
};

}  // namespace quorvel
