/*
 * Lets the user choose where to browse: the link itself, a domain typed, kept or found, or a host
 * to ask. Row i of the box stands for scopes_[i] and picked_ is the row in use, so the box and the
 * vector have to change together. New scopes go through Add, which avoids duplicates, and Pick
 * announces a change of scope. Start reads the settings, then hooks up the notices and the search
 * for domains; Stop ends both.
 */
#include "ui/domain_bar.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QToolButton>
#include <algorithm>
#include <memory>
#include <sstream>

#include "console/peer_text.h"
#include "dnswire/dns_name.h"
#include "dnswire/unicast_message.h"
#include "mdnsbackend/unicast_notices.h"
#include "platform/resolver_settings.h"
#include "platform/settings_store.h"
#include "startup/dns_sd.h"
#include "ui/domain_captions.h"

namespace quorvel {

namespace {

// Posted by the notice handler from whatever thread reported.
const QEvent::Type kNoticeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

constexpr const char* kDomainsValue = "BrowseDomains";
constexpr const char* kEnumerateValue = "EnumerateDomains";
// Domains kept at most: the setting is one line.
constexpr std::size_t kMaxKeptDomains = 32;

// Names from the network, the settings or the user are escaped before they reach a widget.
QString Text(const std::string& utf8) { return QString::fromStdString(EscapeForTerminal(utf8)); }

// The key for found_: final dot added and case folded, so that a domain's removal finds the entry
// its arrival made.
std::string Folded(const std::string& name) { return unicast::FoldCase(dns_name::WithDot(name)); }

}  // namespace

DomainBar::DomainBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("DomainBar"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  label_ = new QLabel(this);
  box_ = new QComboBox(this);
  box_->setObjectName(QStringLiteral("DomainComboBox"));
  box_->setEditable(true);
  // With another policy, Enter would add a row that has no entry in scopes_.
  box_->setInsertPolicy(QComboBox::NoInsert);
  box_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  box_->setMinimumContentsLength(24);
  label_->setBuddy(box_);
  askButton_ = new QToolButton(this);
  askButton_->setObjectName(QStringLiteral("AskHostButton"));
  row->addWidget(label_);
  row->addWidget(box_, 1);
  row->addWidget(askButton_);

  findAction_ = new QAction(this);
  findAction_->setCheckable(true);
  box_->setContextMenuPolicy(Qt::ActionsContextMenu);
  box_->addAction(findAction_);
  connect(findAction_, &QAction::toggled, this, &DomainBar::SetFindsDomains);
  revealAction_ = new QAction(this);
  connect(revealAction_, &QAction::triggered, this, &DomainBar::Reveal);

  // The first scope and its row are added together; the row's text stays empty until ApplyCaptions
  // fills it below.
  scopes_.push_back(BrowseScope{});
  box_->addItem(QString());
  // `activated` comes only from the user's choice, so the setCurrentIndex calls in this class do
  // not lead back to Pick.
  connect(box_, qOverload<int>(&QComboBox::activated), this, &DomainBar::Pick);
  connect(box_->lineEdit(), &QLineEdit::returnPressed, this, [this] { TypeDomain(box_->lineEdit()->text()); });
  connect(askButton_, &QToolButton::clicked, this, &DomainBar::AskHostDialog);
  ApplyCaptions(false);
}

// The notice handler and the enumeration both hold a pointer to this object, so both must end
// before it does.
DomainBar::~DomainBar() { Stop(); }

void DomainBar::ApplyCaptions(bool german) {
  german_ = german;
  const DomainCaptions c = DomainCaptionsFor(german);
  label_->setText(c.domainLabel);
  box_->setToolTip(c.domainTip);
  askButton_->setText(c.askHostButton);
  findAction_->setText(c.findDomains);
  revealAction_->setText(c.revealBar);
  RetextRows();
}

QString DomainBar::RowText(const BrowseScope& scope) const {
  const DomainCaptions c = DomainCaptionsFor(german_);
  // The host is tested first: a scope with a host is named by it, whatever its domain.
  if (!scope.host.empty()) return c.viaHost.arg(Text(scope.host));
  if (scope.IsLink()) return c.linkDomain;
  return Text(dns_name::WithoutDot(scope.domain));
}

void DomainBar::RetextRows() {
  for (std::size_t i = 0; i < scopes_.size(); ++i) box_->setItemText(static_cast<int>(i), RowText(scopes_[i]));
  box_->setCurrentIndex(picked_);
}

const BrowseScope& DomainBar::Scope() const { return scopes_[static_cast<std::size_t>(picked_)]; }

QString DomainBar::Where() const {
  const std::string label = Scope().Label();
  return label.empty() ? QString() : DomainCaptionsFor(german_).statusIn.arg(Text(label));
}

// Begins with a line break, to be put after other text; empty when the scope has no label.
QString DomainBar::WhereLine() const {
  const QString where = Where();
  return where.isEmpty() ? QString() : QStringLiteral("\n") + where;
}

// Returns -1 when no row has both the same interface index and the same domain.
int DomainBar::RowOf(const BrowseScope& scope) const {
  const auto it = std::find_if(scopes_.begin(), scopes_.end(), [&](const BrowseScope& s) {
    return s.interface_index == scope.interface_index && unicast::SameName(s.domain, scope.domain);
  });
  return it == scopes_.end() ? -1 : static_cast<int>(it - scopes_.begin());
}

int DomainBar::Add(const BrowseScope& scope) {
  const int known = RowOf(scope);
  if (known >= 0) return known;
  // Taken before the scope is added, so that wantedChanged goes out only when the addition makes
  // the difference.
  const bool was_wanted = Wanted();
  scopes_.push_back(scope);
  box_->addItem(RowText(scope));
  if (!was_wanted) emit wantedChanged();
  return static_cast<int>(scopes_.size()) - 1;
}

void DomainBar::Reveal() {
  const bool was_wanted = Wanted();
  revealed_ = true;
  if (!was_wanted) emit wantedChanged();
  box_->setFocus(Qt::OtherFocusReason);
}

void DomainBar::Pick(int row) {
  if (row < 0 || row >= static_cast<int>(scopes_.size())) return;
  const bool changed = row != picked_;
  picked_ = row;
  box_->setCurrentIndex(row);
  // Sent last, so a slot that asks for Scope() already gets the new one. Picking the current row
  // again sends nothing.
  if (changed) emit scopePicked();
}

void DomainBar::Say(const QString& notice) {
  notice_ = notice;
  emit noticeChanged();
}

bool DomainBar::TypeDomain(const QString& text) {
  const std::string typed = text.trimmed().toStdString();
  // A row's own text picks that row (the link's "local", a host's "via ...").
  const int same_text = box_->findText(text.trimmed());
  // findText gives -1 when no row has this text; only then is it read as a domain.
  if (same_text >= 0) {
    Pick(same_text);
    return true;
  }
  // The setting keeps the domains on one line, blank-separated.
  const auto scope = typed.find_first_of(" \t") == std::string::npos ? DomainScope(typed) : std::nullopt;
  if (!scope) {
    Say(DomainCaptionsFor(german_).notADomain.arg(Text(typed)));
    // The edit field goes back to the picked row's text in place of the rejected one.
    box_->setCurrentIndex(picked_);
    return false;
  }
  const int row = Add(*scope);
  if (!scope->IsLink() && std::none_of(kept_.begin(), kept_.end(),
                                       [&](const std::string& d) { return unicast::SameName(d, scope->domain); })) {
    kept_.push_back(scope->domain);
    // The 33rd domain pushes out the one kept longest. Its row stays in the box; only the setting
    // forgets it.
    if (kept_.size() > kMaxKeptDomains) kept_.erase(kept_.begin());
    KeepDomains();
  }
  Pick(row);
  return true;
}

bool DomainBar::AskHost(const QString& address) {
  std::string error;
  const auto scope = HostScope(address.trimmed().toStdString(), error);
  if (!scope) {
    Say(DomainCaptionsFor(german_).notAnAddress.arg(Text(address.trimmed().toStdString())));
    return false;
  }
  // Unlike a typed domain, a host is not written to the settings.
  Pick(Add(*scope));
  return true;
}

void DomainBar::AskHostDialog() {
  const DomainCaptions c = DomainCaptionsFor(german_);
  bool ok = false;
  const QString address = QInputDialog::getText(this, c.askHostTitle, c.askHostPrompt, QLineEdit::Normal, {}, &ok);
  // Blank input counts as a cancel and brings no notice.
  if (ok && !address.trimmed().isEmpty()) AskHost(address);
}

void DomainBar::Start(std::string maker, std::string product) {
  if (started_) return;
  started_ = true;
  maker_ = std::move(maker);
  product_ = std::move(product);
  // Needs maker_ and product_, and fills kept_ and findsDomains_ for the steps below.
  ReadSettings();
  for (const std::string& domain : kept_) {
    // An entry that is no domain gets no row, but it stays in kept_.
    if (const auto scope = DomainScope(domain)) Add(*scope);
  }
  // postEvent can be called from any thread and takes over the event; event() then fetches the
  // notices on the window's thread.
  SetUnicastNoticeHandler([this] { QCoreApplication::postEvent(this, new QEvent(kNoticeEvent)); });
  if (findsDomains_) StartEnumeration();
}

void DomainBar::Stop() {
  if (!started_) return;
  started_ = false;
  SetUnicastNoticeHandler({});
  StopEnumeration();
}

void DomainBar::SetFindsDomains(bool on) {
  if (findAction_->isChecked() != on) findAction_->setChecked(on);  // comes back here through toggled
  // Where setChecked above changed the action, the nested call has already stored the choice and
  // started or stopped the search, so the outer call ends here.
  if (findsDomains_ == on) return;
  findsDomains_ = on;
  auto key = platform::SettingsKey::Open(maker_, product_, true);
  try {
    if (key) key->WriteInteger(kEnumerateValue, on ? 1 : 0);
  } catch (const platform::SettingsError& e) {
    // The choice still holds for this run when it cannot be stored.
    Say(QString::fromStdString(e.what()));
  }
  if (!started_) return;
  if (on) {
    StartEnumeration();
  } else {
    StopEnumeration();
  }
}

void DomainBar::ReadSettings() {
  // Without a stored choice, domains are looked for only where the host has
  // a search domain: elsewhere nothing would answer.
  findsDomains_ = !platform::SystemResolverSettings().search_domains.empty();
  auto key = platform::SettingsKey::Open(maker_, product_, false);
  if (key) {
    try {
      if (key->ValueExists(kEnumerateValue)) findsDomains_ = key->ReadInteger(kEnumerateValue) != 0;
      if (key->ValueExists(kDomainsValue)) {
        std::istringstream words(key->ReadString(kDomainsValue));
        // Cleared only when the value exists. "a.org b.org" gives two entries; reading ends at 32.
        kept_.clear();
        for (std::string domain; words >> domain && kept_.size() < kMaxKeptDomains;) kept_.push_back(domain);
      }
    } catch (const platform::SettingsError& e) {
      Say(QString::fromStdString(e.what()));
    }
  }
  // The action only shows what was read; SetFindsDomains, which stores a choice, is not to run for
  // it.
  const QSignalBlocker quiet(findAction_);
  findAction_->setChecked(findsDomains_);
}

void DomainBar::KeepDomains() {
  std::string line;
  // Only later domains get a blank in front, which gives the form ReadSettings splits again.
  for (const std::string& domain : kept_) line += (line.empty() ? "" : " ") + domain;
  auto key = platform::SettingsKey::Open(maker_, product_, true);
  try {
    if (key) key->WriteString(kDomainsValue, line);
  } catch (const platform::SettingsError& e) {
    Say(QString::fromStdString(e.what()));
  }
}

void DomainBar::StartEnumeration() {
  // A non-null enumeration_ means a search is running, and a second one would overwrite its
  // reference.
  if (enumeration_ != nullptr || CurrentBackEnd() == kNoBackEnd) return;
  if (DNSServiceEnumerateDomains(&enumeration_, kDNSServiceFlagsBrowseDomains, 0, &OnDomain, this) !=
      kDNSServiceErr_NoError) {
    enumeration_ = nullptr;
    return;
  }
  // Its replies run here, on the window's thread, as its descriptor says.
  notifier_ = new QSocketNotifier(DNSServiceRefSockFD(enumeration_), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    if (enumeration_ != nullptr) DNSServiceProcessResult(enumeration_);
  });
}

void DomainBar::StopEnumeration() {
  // The notifier goes first: deallocating the reference closes the descriptor it watches.
  delete notifier_;
  notifier_ = nullptr;
  if (enumeration_ != nullptr) DNSServiceRefDeallocate(enumeration_);
  enumeration_ = nullptr;
}

void QUORVEL_DNSSD_API DomainBar::OnDomain(DNSServiceRef, DNSServiceFlags flags, std::uint32_t,
                                           DNSServiceErrorType error, const char* domain, void* context) {
  if (error != kDNSServiceErr_NoError || domain == nullptr) return;
  static_cast<DomainBar*>(context)->Found(domain, (flags & kDNSServiceFlagsAdd) != 0);
}

void DomainBar::Found(const std::string& domain, bool present) {
  const auto scope = DomainScope(domain);
  // The link is no domain to be found, and its row is not to be removed from here.
  if (!scope || scope->IsLink()) return;
  const std::string key = Folded(domain);
  if (present) {
    found_.insert(key);
    Add(*scope);
    return;
  }
  // Forgotten even when the row stays, so found_ holds only what the search reports as present.
  found_.erase(key);
  // A domain the user kept, or browses now, stays in the box.
  const int row = RowOf(*scope);
  const bool kept =
      std::any_of(kept_.begin(), kept_.end(), [&](const std::string& d) { return unicast::SameName(d, domain); });
  if (row < 0 || row == picked_ || kept) return;
  scopes_.erase(scopes_.begin() + row);
  box_->removeItem(row);
  // Rows after the removed one move up: with row 3 picked and row 1 removed, picked_ becomes 2 and
  // still means the same scope.
  if (row < picked_) --picked_;
  box_->setCurrentIndex(picked_);
  if (!Wanted()) emit wantedChanged();
}

bool DomainBar::event(QEvent* event) {
  if (event->type() != kNoticeEvent) return QWidget::event(event);
  const std::vector<std::string> notices = TakeUnicastNotices();
  // Only the newest notice is shown. One event may take the notices of several reports, so a later
  // event can find none.
  if (!notices.empty()) Say(Text(notices.back()));
  return true;
}

}  // namespace quorvel
