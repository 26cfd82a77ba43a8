// The domain box above the services list, with "Ask a host..." beside it,
// shown only once there is somewhere to pick besides the link's own (a
// domain found, kept or typed, a host asked) or the user asked for it (the
// services list's "Other domain or host..."), so that the Browser page of a
// plain network keeps its design's rectangles:
// where the Browser page browses. "local" (the link's own) is the default;
// the box also offers the domains the back-end finds on the network
// (DNSServiceEnumerateDomains, when the setting "EnumerateDomains" is on: by
// default only where the host has a search domain, so a plain network sees
// no unicast DNS at start), every domain the user typed (kept in the setting
// "BrowseDomains") and every host asked in this run. Picking a row tells the
// window, which browses there. What unicast DNS says once (a domain whose
// name servers do not answer) is kept for the status line.
#pragma once

#include <QString>
#include <QWidget>
#include <set>
#include <string>
#include <vector>

#include "console/browse_scope.h"
#include "dnssd/dns_sd_interface.h"

class QAction;
class QComboBox;
class QLabel;
class QSocketNotifier;
class QToolButton;

namespace quorvel {

class DomainBar : public QWidget {
  Q_OBJECT

 public:
  explicit DomainBar(QWidget* parent = nullptr);
  ~DomainBar() override;

  void ApplyCaptions(bool german);
  // Once a back-end is chosen: the kept domains, the domains found (when the
  // setting says so), the notices of unicast DNS. The settings are those of
  // the key of that maker and product.
  void Start(std::string maker, std::string product);
  // Before the back-end is released.
  void Stop();

  const BrowseScope& Scope() const;
  // "in example.test.", "in local. via 10.2.0.2"; empty for the link's own.
  QString Where() const;
  // The same as a line of its own for a row's tooltip ("\n" first), or empty.
  QString WhereLine() const;
  // What unicast DNS said last (or why a typed domain or address was not
  // taken); empty when nothing.
  const QString& Notice() const { return notice_; }
  QComboBox* Box() const { return box_; }

  // What the user does, as the controls do it. False when the text is no
  // domain name / no address (the notice says so); on success the row is
  // picked.
  bool TypeDomain(const QString& text);
  bool AskHost(const QString& address);
  bool FindsDomains() const { return findsDomains_; }
  void SetFindsDomains(bool on);
  // Whether the bar has anything to offer besides the link's own, or was asked for.
  bool Wanted() const { return scopes_.size() > 1 || revealed_; }
  // Shows the bar and gives its box the keyboard focus.
  void Reveal();
  // The services list's action that reveals the bar.
  QAction* RevealAction() const { return revealAction_; }

 signals:
  // The picked row changed: browse Scope() now.
  void scopePicked();
  void noticeChanged();
  // Wanted() changed.
  void wantedChanged();

 protected:
  bool event(QEvent* event) override;

 private:
  static void QUORVEL_DNSSD_API OnDomain(DNSServiceRef, DNSServiceFlags flags, std::uint32_t, DNSServiceErrorType error,
                                         const char* domain, void* context);
  void Found(const std::string& domain, bool present);
  int RowOf(const BrowseScope& scope) const;
  int Add(const BrowseScope& scope);
  void Pick(int row);
  QString RowText(const BrowseScope& scope) const;
  void RetextRows();
  void StartEnumeration();
  void StopEnumeration();
  void ReadSettings();
  void KeepDomains();
  void Say(const QString& notice);
  void AskHostDialog();

  std::string maker_;
  std::string product_;
  QLabel* label_ = nullptr;
  QComboBox* box_ = nullptr;
  QToolButton* askButton_ = nullptr;
  QAction* findAction_ = nullptr;
  QAction* revealAction_ = nullptr;
  bool revealed_ = false;
  bool german_ = false;
  bool findsDomains_ = false;
  bool started_ = false;
  std::vector<BrowseScope> scopes_;  // one per row of the box
  int picked_ = 0;
  std::vector<std::string> kept_;  // typed by the user, in order
  std::set<std::string> found_;    // found on the network, without regard to case
  DNSServiceRef enumeration_ = nullptr;
  QSocketNotifier* notifier_ = nullptr;
  QString notice_;
};

}  // namespace quorvel
