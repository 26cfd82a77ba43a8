#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFont>
#include <QFontDatabase>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "browse/operation_failure.h"
#include "dnswire/dns_types.h"
#include "mdnsbackend/mdns_stack.h"
#include "mdnsbackend/stack_failure.h"
#include "browse/service_types.h"
#include "console/language_state.h"
#include "console/quit_message.h"
#include "console/service_failure_notice.h"
#include "platform/debug_output.h"
#include "platform/executable_path.h"
#include "platform/message_box.h"
#include "platform/window_message.h"
#include "startup/dns_sd.h"
#include "startup/version_info.h"
#include "ui/about_page.h"
#include "ui/browser_menus.h"
#include "ui/browser_page.h"
#include "ui/domain_bar.h"
#include "ui/browser_status.h"
#include "ui/filter_field.h"
#include "ui/fixed_pitch_font.h"
#include "ui/instance_copy.h"
#include "ui/instance_details.h"
#include "ui/language_captions.h"
#include "ui/presentation_settings.h"
#include "platform/quit_channel.h"
#include "ui/program_images.h"
#include "ui/quit_channel_reader.h"
#include "ui/service_url.h"
#include "ui/setup_page.h"
#include "ui/status_line.h"
#include "ui/style_manager.h"

namespace quorvel {

namespace {

constexpr int kTimer1Interval = 1000;  // ms
// A refresh within this long of the last one is not asked for: nobody may be
// asked the same question twice within a second (RFC 6762 section 5.2).
constexpr int kRefreshPauseMs = 1000;
// How long the system library's restarted browses get to answer again before
// the lists are rebuilt from them.
constexpr int kRefreshGraceMs = 1000;

// Sizes at 96 dots per inch.
constexpr QSize kInitialClientSize(632, 446);
// The design's smallest window is 640 x 480 with its frame, which is the
// initial client area with a dialog frame around it; a toolkit window's
// minimum counts the client area alone.
constexpr QSize kMinimumClientSize(632, 446);

const QEvent::Type kServiceFailureEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// A list row that owns its item and releases it with itself.
template <class Item>
class ItemRow : public QListWidgetItem {
 public:
  ItemRow(const QString& text, std::unique_ptr<Item> item)
      : QListWidgetItem(text, nullptr, QListWidgetItem::UserType), item_(std::move(item)) {}
  Item* Get() const { return item_.get(); }

 private:
  std::unique_ptr<Item> item_;
};

template <class Item>
void AppendRow(QListWidget* list, const QString& text, std::unique_ptr<Item> item) {
  list->addItem(std::make_unique<ItemRow<Item>>(text, std::move(item)).release());  // the list owns the row
}

template <class Item>
Item* RowItem(const QListWidget* list, int row) {
  const auto* item = dynamic_cast<const ItemRow<Item>*>(list->item(row));
  return item != nullptr ? item->Get() : nullptr;
}

int ShownRows(const QListWidget* list) {
  int shown = 0;
  for (int row = 0; row < list->count(); ++row) shown += list->item(row)->isHidden() ? 0 : 1;
  return shown;
}

int SelectedRow(const QListWidget* list) {
  const auto selected = list->selectedItems();
  return selected.isEmpty() ? -1 : list->row(selected.first());
}

// Highlights the pick of a rebuilt list again, wherever its row now stands:
// the row of the picked text, no row once the pick has left (an empty text),
// the first row while nothing has been picked. Reports nothing: the caller
// runs the click handler itself.
void SelectPick(QListWidget* list, const std::optional<QString>& picked) {
  const QSignalBlocker quiet(list);
  if (!picked) {
    if (list->count() > 0) list->setCurrentRow(0);
    return;
  }
  if (picked->isEmpty()) return;
  const auto rows = list->findItems(*picked, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (!rows.isEmpty()) list->setCurrentItem(rows.first());
}

// Holds a worker's lock for a whole rebuild; UnlockEntries clears Changed.
template <class Worker>
class EntriesLock {
 public:
  explicit EntriesLock(Worker& worker) : worker_(worker), count_(worker.LockEntries()) {}
  ~EntriesLock() { worker_.UnlockEntries(); }
  EntriesLock(const EntriesLock&) = delete;
  EntriesLock& operator=(const EntriesLock&) = delete;
  int Count() const { return count_; }

 private:
  Worker& worker_;
  const int count_;
};

QFont PixelFont(const QString& family, int pixels) {
  QFont font(family);
  font.setPixelSize(pixels);
  return font;
}

// A tab page filled edge to edge by a page widget of its own.
template <class Page>
QWidget* TabSheetWith(QTabWidget* tabs, const char* name, Page*& page) {
  auto* sheet = new QWidget(tabs);
  sheet->setObjectName(QLatin1String(name));
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(0, 0, 0, 0);
  page = new Page(sheet);
  layout->addWidget(page);
  return sheet;
}

}  // namespace

TQuorvelForm::TQuorvelForm(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("QuorvelForm"));
  CreateControls();
  FormCreate();
  ListenForQuit();
}

TQuorvelForm::~TQuorvelForm() {
  FormDestroy();
  delete quitReader_;
  quitReader_ = nullptr;
}

// ---- controls ----

void TQuorvelForm::CreateControls() {
  setFont(PixelFont(kWindowFontName, 11));
  setWindowIcon(MainIcon());
  setMinimumSize(kMinimumClientSize);
  resize(kInitialClientSize);

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  setCentralWidget(PageControl1);

  BrowseTabSheet = CreateBrowsePage();
  PageControl1->addTab(BrowseTabSheet, QStringLiteral("Browser"));
  SetupTabSheet = CreateSetupPage();
  PageControl1->addTab(SetupTabSheet, QStringLiteral("Setup"));
  AboutTabSheet = CreateAboutPage();
  PageControl1->addTab(AboutTabSheet, QStringLiteral("About"));

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(kTimer1Interval);
  connect(Timer1, &QTimer::timeout, this, &TQuorvelForm::Timer1Timer);

  CreateBrowserCommands();
}

void TQuorvelForm::CreateBrowserCommands() {
  statusLine_ = new StatusLine(PageControl1);
  connect(PageControl1, &QTabWidget::currentChanged, this,
          [this](int index) { statusLine_->setVisible(index == PageControl1->indexOf(BrowseTabSheet)); });
  searchTimer_ = new QTimer(this);
  searchTimer_->setSingleShot(true);
  searchTimer_->setInterval(kNothingFoundAfterSeconds * 1000);
  connect(searchTimer_, &QTimer::timeout, this, [this] {
    waitedLong_ = true;
    UpdateStatus();
  });
  connect(browserPage_, &BrowserPage::filtered, this, &TQuorvelForm::UpdateStatus);

  menus_ = new BrowserMenus(this, DirectoryListBox, InstanceListBox);
  statusLine_->RefreshButton()->setDefaultAction(menus_->Refresh());
  connect(menus_->Refresh(), &QAction::triggered, this, &TQuorvelForm::Refresh);
  connect(menus_->Open(), &QAction::triggered, this, &TQuorvelForm::OpenPickedInstance);
  const auto copy = [this](QAction* action, QString (*text)(const TFoundInstance&)) {
    connect(action, &QAction::triggered, this, [this, text] {
      if (const TFoundInstance* instance = PickedInstance()) CopyToClipboard(text(*instance));
    });
  };
  copy(menus_->CopyAddress(), [](const TFoundInstance& i) { return AddressToCopy(i.FEntry); });
  copy(menus_->CopyHostPort(), [](const TFoundInstance& i) { return HostPortToCopy(i.FEntry); });
  copy(menus_->CopyDetails(), [](const TFoundInstance& i) { return InstanceDetailsText(i); });
  copy(menus_->CopyJson(), [](const TFoundInstance& i) { return JsonToCopy(i); });
  connect(menus_, &BrowserMenus::orderPicked, this, &TQuorvelForm::PickOrder);

  // Ctrl+F: the filter of the list the user is in.
  auto* find = new QAction(this);
  find->setObjectName(QStringLiteral("FindAction"));
  find->setShortcut(QKeySequence(QKeySequence::Find));
  addAction(find);
  connect(find, &QAction::triggered, this, [this] {
    const QWidget* focus = QApplication::focusWidget();
    const bool instances = focus == InstanceListBox || focus == InstanceInfoMemo ||
                           focus == browserPage_->InstancesFilter();
    FilterField* field = instances ? browserPage_->InstancesFilter() : browserPage_->ServicesFilter();
    PageControl1->setCurrentWidget(BrowseTabSheet);
    field->setFocus(Qt::ShortcutFocusReason);
    field->selectAll();
  });
}

QWidget* TQuorvelForm::CreateBrowsePage() {
  QWidget* sheet = TabSheetWith(PageControl1, "BrowseTabSheet", browserPage_);
  domainBar_ = new DomainBar;
  browserPage_->SetTopBar(domainBar_);
  connect(domainBar_, &DomainBar::scopePicked, this, &TQuorvelForm::PickScope);
  connect(domainBar_, &DomainBar::noticeChanged, this, &TQuorvelForm::UpdateStatus);
  DirectoryListBox = browserPage_->DirectoryListBox();
  InstanceListBox = browserPage_->InstanceListBox();
  InstanceInfoMemo = browserPage_->InstanceInfoMemo();
  InstanceInfoMemo->setFont(FixedPitchFont(QStringLiteral("Courier New"), 11));
  // A selection changed by the keyboard counts as a click, as it does in a
  // list box; a rebuild blocks these and runs the handlers itself.
  connect(DirectoryListBox, &QListWidget::itemSelectionChanged, this, &TQuorvelForm::DirectoryListBoxClick);
  connect(InstanceListBox, &QListWidget::itemSelectionChanged, this, &TQuorvelForm::InstanceListBoxClick);
  return sheet;
}

QWidget* TQuorvelForm::CreateSetupPage() {
  QWidget* sheet = TabSheetWith(PageControl1, "SetupTabSheet", setupPage_);
  connect(setupPage_, &SetupPage::fontComboBoxChange, this, &TQuorvelForm::FontComboBoxChange);
  connect(setupPage_, &SetupPage::styleComboBoxChange, this, &TQuorvelForm::StyleComboBoxChange);
  connect(setupPage_, &SetupPage::languageComboBoxChange, this, &TQuorvelForm::LanguageComboBoxChange);
  return sheet;
}

QWidget* TQuorvelForm::CreateAboutPage() { return TabSheetWith(PageControl1, "AboutTabSheet", aboutPage_); }

// ---- life cycle ----

void TQuorvelForm::FormCreate() {
  LastDirectory.reset();
  LastInstance.reset();
  secondtime = false;
  mDNSType = CurrentBackEnd();
  ReadVersionValues();
  DirectoryUpdateMessage = RegisterWindowMessage(ProductName + "DirectoryUpdateMsg");
  InstanceUpdateMessage = RegisterWindowMessage(ProductName + "InstanceUpdateMsg");
  InstanceInfoUpdateMessage = RegisterWindowMessage(ProductName + "InstanceInfoUpdateMsg");
  EnumServices.reset();
  EnumInstances.reset();
  // A worker that cannot start its operation, or a stack that cannot listen,
  // tells the window on its own thread.
  const auto post_failure = [this] {
    QCoreApplication::postEvent(this, std::make_unique<QEvent>(kServiceFailureEvent).release());
  };
  SetOperationFailureHandler(post_failure);
  SetStackFailureHandler(post_failure);
  // The design caption; the first show puts the language's caption in its place.
  setWindowTitle(QString::fromStdString(ProductName));
  LoadSettings();
  RestoreLayout();
}

void TQuorvelForm::ReadVersionValues() {
  const TVersionInfo info(platform::ExecutablePath());
  Version = TVersionInfo::VersionToString2(info.FileVersion());
  ProductName = VersionString(info, "ProductName");
  Manufacturer = VersionString(info, "CompanyName");
  Email = VersionString(info, "Email");
  WWW = VersionString(info, "Website");
  Copyright = VersionString(info, "LegalCopyright");
  DonationAccount = VersionString(info, "DonationAccount");
}

void TQuorvelForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  FormShow();
}

void TQuorvelForm::FormShow() {
  if (secondtime) return;
  secondtime = true;
  PageControl1->setCurrentWidget(BrowseTabSheet);
  FillAboutPage();
  if (!EnumServices && mDNSType != kNoBackEnd) {
    domainBar_->Start(Manufacturer, ProductName);
    EnumServices = ServiceBrowserFor(domainBar_->Scope(), &target_, DirectoryUpdateMessage);
    StartSearching();
  }
  SetUpPresentation();
  RefreshLanguage(true);
  Timer1->start();
}

void TQuorvelForm::closeEvent(QCloseEvent* event) {
  FormClose();
  QMainWindow::closeEvent(event);
}

void TQuorvelForm::FormClose() {
  FontList.clear();
  Timer1->stop();
}

void TQuorvelForm::FormDestroy() {
  if (secondtime) SaveLayout();
  SetOperationFailureHandler({});
  SetStackFailureHandler({});
  EnumServices.reset();   // waits for its thread
  EnumInstances.reset();  // waits for its threads and every resolver
  domainBar_->Stop();
  DirectoryListBox->clear();
  InstanceListBox->clear();
  ReleaseBackEnd();
}

// ---- presentation settings, languages and the About page ----

void TQuorvelForm::LoadSettings() {
  // The toolkit's style manager exists before the settings switch to a stored style.
  styles_ = std::make_unique<StyleManager>(QString::fromStdString(ProductName));
  settings_ = std::make_unique<PresentationSettings>(Manufacturer, ProductName, *styles_);
  settings_->LoadSettings();
  UseFont = settings_->UseFont();
}

void TQuorvelForm::FillAboutPage() {
  const auto text = [](const std::string& value) { return QString::fromStdString(value); };
  aboutPage_->Fill({text(ProductName), text(Version), text(Email), text(WWW), text(Copyright), text(DonationAccount)});
}

void TQuorvelForm::SetUpPresentation() {
  FontList = FontListOf(QFontDatabase::families());
  setupPage_->SetFontList(FontList);
  setupPage_->SetStyleNames(styles_->StyleNames());
  setupPage_->SelectLanguage(LanguageSetting());
  setupPage_->SelectStyle(styles_->ActiveStyleName());
  CustomFont = font().family();
  if (const auto chosen = ChooseInstanceFont(UseFont, FontList)) ApplyInstanceFont(*chosen);
  setupPage_->SelectFont(CustomFont);
}

void TQuorvelForm::ApplyInstanceFont(const QString& name) {
  CustomFont = name;
  QFont font = InstanceListBox->font();
  font.setFamily(name);
  InstanceListBox->setFont(font);
}

void TQuorvelForm::FontComboBoxChange(const QString& name) {
  ApplyInstanceFont(name);
  settings_->SaveFont(CustomFont);
}

void TQuorvelForm::StyleComboBoxChange(const QString& name) { settings_->PickStyle(name); }

void TQuorvelForm::LanguageComboBoxChange(int index) {
  if (settings_->PickLanguage(index)) RefreshLanguage(true);
}

void TQuorvelForm::Timer1Timer() {
  // Only in Auto mode can a change of the user's language change the captions.
  if (UserLanguageChanged()) RefreshLanguage(true);
}

void TQuorvelForm::RefreshLanguage([[maybe_unused]] bool alreadyThere) {
  const bool german = UseGerman();
  const LanguageCaptions captions = Captions();
  setWindowTitle(captions.windowCaption);
  PageControl1->setTabText(PageControl1->indexOf(BrowseTabSheet), captions.browseTabSheet);
  PageControl1->setTabText(PageControl1->indexOf(AboutTabSheet), captions.aboutTabSheet);
  PageControl1->setTabText(PageControl1->indexOf(SetupTabSheet), captions.setupTabSheet);
  browserPage_->ApplyCaptions(captions);
  domainBar_->ApplyCaptions(german);
  menus_->ApplyCaptions(captions);
  setupPage_->ApplyCaptions(captions);
  // The page sets its notices and its donation link together. Every caller
  // passes alreadyThere, so the link is always due with the notices.
  aboutPage_->ApplyLanguage(german, captions);
  // The instance rows' tooltips and the status line speak the language too.
  for (int row = 0; row < InstanceListBox->count(); ++row) {
    if (const TFoundInstance* instance = RowItem<TFoundInstance>(InstanceListBox, row)) {
      InstanceListBox->item(row)->setToolTip(HeardText(*instance, captions) + domainBar_->WhereLine());
    }
  }
  UpdateStatus();
}

LanguageCaptions TQuorvelForm::Captions() const {
  return CaptionsFor(UseGerman(), QString::fromStdString(ProductName), mDNSType);
}

// ---- messages ----

bool TQuorvelForm::event(QEvent* event) {
  if (event->type() == WindowMessageEvent::EventType()) {
    WndProc(static_cast<const WindowMessageEvent&>(*event));
    return true;
  }
  if (event->type() == kServiceFailureEvent) {
    ShowServiceFailure();
    return true;
  }
  return QMainWindow::event(event);
}

void TQuorvelForm::WndProc(const WindowMessageEvent& message) {
  const std::uint32_t id = message.message;
  if (QuitMessage != 0 && id == QuitMessage) {
    // The loop ends and the program tears the window down; unlike quit(),
    // exit() does not close the window first, so FormClose does not run.
    QCoreApplication::exit(0);
  } else if (id == DirectoryUpdateMessage) {
    HandleDirectoryUpdate();
  } else if (id == InstanceUpdateMessage) {
    HandleInstanceUpdate();
  }
  // The instance-info update is accepted and needs nothing.
}

void TQuorvelForm::HandleDirectoryUpdate() {
  if (EnumServices && EnumServices->Changed() && !refreshing_) RebuildDirectoryList();
}

void TQuorvelForm::HandleInstanceUpdate() {
  if (EnumInstances && EnumInstances->Changed() && !refreshing_) RebuildInstanceList();
}

void TQuorvelForm::ShowServiceFailure() {
  // Only the platform library has a service of its own that may be down.
  if (const auto code = TakeOperationFailure(); code && mDNSType == kPlatformLibrary)
    platform::ShowMessageBox(kServiceFailureCaption, ServiceFailureText(*code, ProductName),
                             platform::MessageBoxIcon::Warning);
  if (const auto reason = TakeStackFailure())
    platform::ShowMessageBox(kStackFailureCaption, StackFailureText(*reason), platform::MessageBoxIcon::Warning);
}

void TQuorvelForm::ListenForQuit() {
  platform::QuitChannelProblem problem;
  auto listener = platform::QuitChannelListener::Listen(kMainWindowClassName, &problem);
  if (listener) {
    quitReader_ = new QuitChannelReader(
        std::move(listener), [this](const std::string& name) { ReceiveQuitName(name); }, this);
    return;
  }
  platform::OutputDebugString("quit channel unavailable: a second start cannot close this window: " + problem.text);
  // Another copy listening is the usual case of two windows; a folder taken
  // by someone else is worth the user's attention, once, when the loop runs.
  if (!problem.folderRefused) return;
  const std::string text = "A second start with -quit cannot close this window: " + problem.text + ".";
  QTimer::singleShot(0, this, [this, text] {
    platform::ShowMessageBox(ProductName, text, platform::MessageBoxIcon::Warning);
  });
}

void TQuorvelForm::ReceiveQuitName(const std::string& name) {
  // Anything but our own registered name (a probe, another program) is ignored.
  if (QuitMessage != 0 && name == QuitMessageName()) PostMessage(&target_, QuitMessage);
}

// ---- browse flow ----

void TQuorvelForm::RebuildDirectoryList() {
  {
    const QSignalBlocker quiet(DirectoryListBox);
    DirectoryListBox->setUpdatesEnabled(false);
    DirectoryListBox->clear();
    if (EnumServices) {
      QStringList texts;
      std::vector<std::string> types;
      {
        const EntriesLock lock(*EnumServices);
        for (int i = 0; i < lock.Count(); ++i) {
          const std::string entry = EnumServices->GetEntry(i);
          // An answer that named no service type leaves an empty entry: nothing to pick.
          if (entry.empty()) continue;
          const std::string description = ServiceTypeDescription(entry);
          texts.append(PeerText(description.empty() ? entry : description + " (" + entry + ")"));
          types.push_back(TrimServiceType(entry));
        }
      }
      if (!types.empty()) answered_ = true;
      for (const int i : ListingOrder(texts, servicesOrder_)) {
        AppendRow(DirectoryListBox, texts[i], std::make_unique<TFoundService>(types[static_cast<std::size_t>(i)]));
        DirectoryListBox->item(DirectoryListBox->count() - 1)->setData(kFilterTextRole, FilterText({texts[i]}));
      }
    }
    SelectPick(DirectoryListBox, LastDirectory);
    browserPage_->FilterServices();
    DirectoryListBox->setUpdatesEnabled(true);
  }
  // The picked type has left: its instances and details go with it, and no
  // other type is picked in its place.
  if (LastDirectory && !LastDirectory->isEmpty() && SelectedRow(DirectoryListBox) < 0) {
    LastDirectory = QString();
    DropInstances();
  }
  DirectoryListBoxClick();
  UpdateStatus();
}

void TQuorvelForm::DirectoryListBoxClick() {
  const int row = SelectedRow(DirectoryListBox);
  if (row < 0) return;
  const QString picked = DirectoryListBox->item(row)->text();
  if (LastDirectory == picked) return;  // its enumerator already runs
  LastDirectory = picked;
  const TFoundService* service = RowItem<TFoundService>(DirectoryListBox, row);
  DropInstances();
  if (service != nullptr) {
    EnumInstances = InstanceEnumeratorFor(domainBar_->Scope(), service->FName, &target_, InstanceUpdateMessage);
  }
  UpdateStatus();
}

void TQuorvelForm::DropInstances() {
  EnumInstances.reset();  // waits for its threads
  LastInstance.reset();
  {
    const QSignalBlocker quiet(InstanceListBox);
    InstanceListBox->clear();
  }
  InstanceInfoMemo->clear();
  menus_->ShowInstance(false, false);
  UpdateStatus();
}

void TQuorvelForm::RebuildInstanceList() {
  {
    const QSignalBlocker quiet(InstanceListBox);
    InstanceListBox->setUpdatesEnabled(false);
    InstanceListBox->clear();
    if (EnumInstances) {
      std::vector<std::unique_ptr<TFoundInstance>> found;
      QStringList names;
      {
        const EntriesLock lock(*EnumInstances);
        for (int i = 0; i < lock.Count(); ++i) {
          InstanceEntry entry;
          const std::string name = EnumInstances->GetEntry(i, entry.host, entry.addresses, entry.port, entry.text);
          if (name.empty()) continue;  // not resolved yet: its row comes with a later rebuild
          found.push_back(std::make_unique<TFoundInstance>(name, entry, EnumInstances->LastHeard(i)));
          names.append(found.back()->FName);
        }
      }
      const LanguageCaptions captions = Captions();
      for (const int i : ListingOrder(names, instancesOrder_)) {
        std::unique_ptr<TFoundInstance>& instance = found[static_cast<std::size_t>(i)];
        QStringList findBy{instance->FName, instance->FHost};
        findBy.append(instance->FAddresses);
        const QString tip = HeardText(*instance, captions) + domainBar_->WhereLine();
        AppendRow(InstanceListBox, names[i], std::move(instance));
        QListWidgetItem* row = InstanceListBox->item(InstanceListBox->count() - 1);
        row->setData(kFilterTextRole, FilterText(findBy));
        row->setToolTip(tip);
      }
    }
    SelectPick(InstanceListBox, LastInstance);
    browserPage_->FilterInstances();
    InstanceListBox->setUpdatesEnabled(true);
  }
  InstanceListBoxClick();
  UpdateStatus();
}

void TQuorvelForm::InstanceListBoxClick() {
  const int row = SelectedRow(InstanceListBox);
  if (row < 0) {
    // A pick that has left, or that the user took back, is not replaced by
    // another at the next rebuild.
    if (LastInstance) LastInstance = QString();
    InstanceInfoMemo->clear();
    return;
  }
  LastInstance = InstanceListBox->item(row)->text();
  const TFoundInstance* instance = RowItem<TFoundInstance>(InstanceListBox, row);
  if (instance == nullptr) return;
  InstanceInfoMemo->setUpdatesEnabled(false);
  InstanceInfoMemo->setPlainText(InstanceDetailsText(*instance));
  InstanceInfoMemo->setUpdatesEnabled(true);
  menus_->ShowInstance(true, EnumInstances && ServiceUrl(EnumInstances->fService, instance->FEntry).has_value());
}

// ---- beyond the design: status, refresh, open, copy, orders, layout ----

void TQuorvelForm::StartSearching() {
  answered_ = DirectoryListBox->count() > 0;
  waitedLong_ = false;
  searchTimer_->start();
  UpdateStatus();
}

QString TQuorvelForm::PickedType() const {
  return EnumInstances ? PeerText(EnumInstances->fService) : QString();
}

void TQuorvelForm::UpdateStatus() {
  BrowserFacts facts;
  facts.backEnd = mDNSType;
  facts.answered = answered_;
  facts.waitedLong = waitedLong_;
  facts.types = DirectoryListBox->count();
  facts.typesShown = ShownRows(DirectoryListBox);
  facts.pickedType = PickedType();
  facts.instances = InstanceListBox->count();
  facts.instancesShown = ShownRows(InstanceListBox);
  // Where the lists come from, unless it is the link's own, and what unicast
  // DNS said last (a domain whose name servers do not answer) come first:
  // a narrow window cuts the end.
  QStringList parts;
  if (!domainBar_->Where().isEmpty()) parts.append(domainBar_->Where());
  if (!domainBar_->Notice().isEmpty()) parts.append(domainBar_->Notice());
  parts.append(quorvel::StatusText(facts, Captions()));
  statusLine_->SetText(parts.join(QStringLiteral(" \u00b7 ")));
}

void TQuorvelForm::PickScope() {
  if (mDNSType == kNoBackEnd) return;
  LastDirectory.reset();
  DropInstances();
  EnumServices = ServiceBrowserFor(domainBar_->Scope(), &target_, DirectoryUpdateMessage);
  {
    const QSignalBlocker quiet(DirectoryListBox);
    DirectoryListBox->clear();
  }
  StartSearching();
}

QString TQuorvelForm::StatusText() const { return statusLine_->Text(); }

void TQuorvelForm::Refresh() {
  if (mDNSType == kNoBackEnd) return;
  if (lastRefresh_.isValid() && lastRefresh_.elapsed() < kRefreshPauseMs) return;
  lastRefresh_.start();
  StartSearching();
  // The built-in stack asks again on the queries it has; its answers reach
  // the workers as ever.
  // Beyond the link the browses start again: their questions are the
  // unicast clients', not the stack's.
  if (mDNSType == kBuiltInStack && domainBar_->Scope().IsLink() && MdnsStack::RefreshQueries()) return;
  RestartWorkers();
}

void TQuorvelForm::RestartWorkers() {
  const std::string type = EnumInstances ? EnumInstances->fService : std::string();
  refreshing_ = true;
  EnumServices.reset();   // waits for its thread
  EnumInstances.reset();  // waits for its threads
  EnumServices = ServiceBrowserFor(domainBar_->Scope(), &target_, DirectoryUpdateMessage);
  if (!type.empty()) EnumInstances = InstanceEnumeratorFor(domainBar_->Scope(), type, &target_, InstanceUpdateMessage);
  QTimer::singleShot(kRefreshGraceMs, this, &TQuorvelForm::EndRefreshGrace);
}

void TQuorvelForm::EndRefreshGrace() {
  refreshing_ = false;
  if (EnumServices) RebuildDirectoryList();
  if (EnumInstances) RebuildInstanceList();
}

const TFoundInstance* TQuorvelForm::PickedInstance() const {
  const int row = SelectedRow(InstanceListBox);
  return row < 0 ? nullptr : RowItem<TFoundInstance>(InstanceListBox, row);
}

void TQuorvelForm::OpenPickedInstance() {
  const TFoundInstance* instance = PickedInstance();
  if (instance == nullptr || !EnumInstances) return;
  // A type without a URL form opens nothing.
  const std::optional<QUrl> url = ServiceUrl(EnumInstances->fService, instance->FEntry);
  if (url) OpenOrSay(opener_, *url, ProductName, Captions().openFailed);
}

void TQuorvelForm::SetLinkOpener(LinkOpener opener) {
  opener_ = opener;
  aboutPage_->SetLinkOpener(std::move(opener));
}

void TQuorvelForm::CopyToClipboard(const QString& text) {
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

void TQuorvelForm::PickOrder(bool instances, SortOrder order) {
  (instances ? instancesOrder_ : servicesOrder_) = order;
  settings_->SaveSortOrder(instances, order);
  // Rows of restarted browses wait for the grace's end, which orders them.
  if (refreshing_) return;
  if (instances) {
    RebuildInstanceList();
  } else {
    RebuildDirectoryList();
  }
}

void TQuorvelForm::RestoreLayout() {
  const PresentationSettings::BrowserSettings stored = settings_->LoadBrowserSettings();
  servicesOrder_ = stored.servicesOrder;
  instancesOrder_ = stored.instancesOrder;
  menus_->ShowOrders(servicesOrder_, instancesOrder_);
  keptLayout_ = stored.layout;
  if (const auto& place = stored.layout.place) {
    std::vector<QRect> screens;
    if (const QScreen* primary = QGuiApplication::primaryScreen()) screens.push_back(primary->availableGeometry());
    for (const QScreen* screen : QGuiApplication::screens()) {
      if (screen != QGuiApplication::primaryScreen()) screens.push_back(screen->availableGeometry());
    }
    const QRect placed = PlaceOnScreen(*place, screens, minimumSize());
    resize(placed.size());
    move(placed.topLeft());
  }
  browserPage_->SetSplits(stored.layout.lowerHeight.value_or(browserPage_->LowerHeight()),
                          stored.layout.instancesWidth.value_or(browserPage_->InstancesWidth()));
  if (stored.layout.maximized) setWindowState(windowState() | Qt::WindowMaximized);
}

WindowLayout TQuorvelForm::CurrentLayout() const {
  WindowLayout layout;
  layout.maximized = isMaximized();
  // A maximized window keeps the place it had before.
  layout.place = layout.maximized ? keptLayout_.place : std::optional<QRect>(QRect(pos(), size()));
  layout.lowerHeight = browserPage_->LowerHeight();
  layout.instancesWidth = browserPage_->InstancesWidth();
  return layout;
}

void TQuorvelForm::SaveLayout() {
  const WindowLayout layout = CurrentLayout();
  settings_->SaveLayout(layout, keptLayout_);
  keptLayout_ = layout;
}

}  // namespace quorvel
