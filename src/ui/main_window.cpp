#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCloseEvent>
#include <QFont>
#include <QLineEdit>
#include <QTabBar>
#include <QTableView>
#include <QTime>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "browse/operation_failure.h"
#include "mdnsbackend/mdns_stack.h"
#include "mdnsbackend/stack_failure.h"
#include "console/language_state.h"
#include "console/quit_message.h"
#include "console/service_failure_notice.h"
#include "platform/executable_path.h"
#include "platform/message_box.h"
#include "platform/window_message.h"
#include "startup/dns_sd.h"
#include "startup/version_info.h"
#include "ui/about_page.h"
#include "ui/all_services_page.h"
#include "ui/details_box.h"
#include "ui/focus_frame.h"
#include "ui/window_keys.h"
#include "ui/browser_menus.h"
#include "ui/browser_page.h"
#include "ui/domain_bar.h"
#include "ui/browser_status.h"
#include "ui/filter_field.h"
#include "ui/fixed_pitch_font.h"
#include "ui/instance_copy.h"
#include "ui/instance_details.h"
#include "ui/language_captions.h"
#include "ui/list_rebuild.h"
#include "ui/list_rows.h"
#include "ui/presentation_settings.h"
#include "ui/program_images.h"
#include "ui/quit_channel_reader.h"
#include "ui/service_failure_event.h"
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
  quitReader_ = ListenForQuit(this, &target_, ProductName);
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
  // Beyond the design's three pages: every service in one table.
  AllServicesTabSheet = TabSheetWith(PageControl1, "AllServicesTabSheet", allServicesPage_);
  PageControl1->addTab(AllServicesTabSheet, QStringLiteral("All services"));
  SetupTabSheet = CreateSetupPage();
  PageControl1->addTab(SetupTabSheet, QStringLiteral("Setup"));
  AboutTabSheet = CreateAboutPage();
  PageControl1->addTab(AboutTabSheet, QStringLiteral("About"));
  // The pages' room at the window's design size is the design's page size
  // only where the tab frame is as thin as the design's: it is measured
  // whenever the pages are laid out.
  if (auto* stack = PageControl1->findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    stack->installEventFilter(this);
  }

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(kTimer1Interval);
  connect(Timer1, &QTimer::timeout, this, &TQuorvelForm::Timer1Timer);

  CreateBrowserCommands();
}

void TQuorvelForm::CreateBrowserCommands() {
  statusLine_ = new StatusLine(PageControl1);
  connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
    statusLine_->setVisible(index == PageControl1->indexOf(BrowseTabSheet) ||
                            index == PageControl1->indexOf(AllServicesTabSheet));
    UpdateStatus();
    UpdateInstanceCommands();
  });
  connect(allServicesPage_, &AllServicesPage::changed, this, [this] {
    UpdateStatus();
    UpdateInstanceCommands();
  });
  searchTimer_ = new QTimer(this);
  searchTimer_->setSingleShot(true);
  searchTimer_->setInterval(kNothingFoundAfterSeconds * 1000);
  connect(searchTimer_, &QTimer::timeout, this, [this] {
    waitedLong_ = true;
    UpdateStatus();
  });
  connect(browserPage_, &BrowserPage::filtered, this, [this] {
    // A picked instance the filter hides shows no details while it is hidden.
    ShowPickedInstance();
    UpdateStatus();
  });
  CreateMenus();
  CreateFindAction();
}

void TQuorvelForm::CreateMenus() {
  menus_ = new BrowserMenus(this, DirectoryListBox, InstanceListBox);
  // Beyond the link: the domain box, hidden on a plain network, comes from here.
  DirectoryListBox->addAction(domainBar_->RevealAction());
  menus_->AddInstanceView(allServicesPage_->Table());
  new WindowKeys(this, PageControl1);
  // Where the keys go shows in every look.
  const std::vector<QWidget*> focusable{DirectoryListBox,
                                        InstanceListBox,
                                        InstanceInfoMemo,
                                        allServicesPage_->Table(),
                                        allServicesPage_->Details(),
                                        allServicesPage_->Search(),
                                        PageControl1->tabBar(),
                                        statusLine_->RefreshButton(),
                                        setupPage_->FontComboBox(),
                                        setupPage_->LanguageComboBox(),
                                        setupPage_->StyleComboBox()};
  for (QWidget* control : focusable) {
    FocusFrame::Attach(control);
  }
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
}

void TQuorvelForm::CreateFindAction() {
  // Ctrl+F: the filter of the list the user is in.
  auto* find = new QAction(this);
  find->setObjectName(QStringLiteral("FindAction"));
  find->setShortcut(QKeySequence(QKeySequence::Find));
  addAction(find);
  connect(find, &QAction::triggered, this, [this] {
    // On the All services page, its one search.
    if (OnAllServices()) {
      allServicesPage_->Search()->setFocus(Qt::ShortcutFocusReason);
      allServicesPage_->Search()->selectAll();
      return;
    }
    const QWidget* focus = QApplication::focusWidget();
    const bool instances =
        focus == InstanceListBox || focus == InstanceInfoMemo || focus == browserPage_->InstancesFilter();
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
  connect(domainBar_, &DomainBar::wantedChanged, this, [this] { browserPage_->ShowTopBar(domainBar_->Wanted()); });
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
  PostServiceFailuresTo(this);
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
  StopPostingServiceFailures();
  EnumServices.reset();   // waits for its thread
  EnumInstances.reset();  // waits for its threads and every resolver
  allServicesPage_->StopAll();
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
  FontList = OfferedFonts();
  setupPage_->SetFontList(FontList);
  setupPage_->SetStyleNames(styles_->StyleNames());
  setupPage_->SelectLanguage(LanguageSetting());
  setupPage_->SelectStyle(styles_->ActiveStyleName());
  CustomFont = font().family();
  if (const auto chosen = ChooseInstanceFont(UseFont, FontList)) ApplyInstanceFont(*chosen);
  setupPage_->SelectFont(FontList.contains(CustomFont, Qt::CaseInsensitive) ? CustomFont
                                                                            : QFontInfo(QFont(CustomFont)).family());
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
  // What limits leave out, and a service that went away, change without a post.
  UpdateStatus();
}

void TQuorvelForm::RefreshLanguage([[maybe_unused]] bool alreadyThere) {
  const bool german = UseGerman();
  const LanguageCaptions captions = Captions();
  setWindowTitle(captions.windowCaption);
  PageControl1->setAccessibleName(captions.windowCaption);
  PageControl1->setTabText(PageControl1->indexOf(BrowseTabSheet), captions.browseTabSheet);
  PageControl1->setTabText(PageControl1->indexOf(AboutTabSheet), captions.aboutTabSheet);
  PageControl1->setTabText(PageControl1->indexOf(SetupTabSheet), captions.setupTabSheet);
  PageControl1->setTabText(PageControl1->indexOf(AllServicesTabSheet), captions.allServicesTab);
  browserPage_->ApplyCaptions(captions);
  allServicesPage_->ApplyCaptions(captions);
  NameClearButton(allServicesPage_->Search(), captions.clearFilter);
  domainBar_->ApplyCaptions(german);
  menus_->ApplyCaptions(captions);
  setupPage_->ApplyCaptions(captions);
  // The page sets its notices and its donation link together. Every caller
  // passes alreadyThere, so the link is always due with the notices.
  aboutPage_->ApplyLanguage(german, captions);
  // The instance rows' tooltips and the status line speak the language too.
  RetipInstanceRows(InstanceListBox, captions, domainBar_->WhereLine());
  UpdateStatus();
}

LanguageCaptions TQuorvelForm::Captions() const {
  return CaptionsFor(UseGerman(), QString::fromStdString(ProductName), mDNSType);
}

void TQuorvelForm::MeasurePageDesignSize(const QWidget* stack) {
  // The tab frame around the pages stays as thick whatever the window's size.
  const QSize frame = PageControl1->size() - stack->size();
  const QSize design = kInitialClientSize - frame;
  browserPage_->SetDesignSize(design);
  setupPage_->SetDesignSize(design);
  aboutPage_->SetDesignSize(design);
}

bool TQuorvelForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && watched->parent() == PageControl1) {
    MeasurePageDesignSize(static_cast<const QWidget*>(watched));
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---- messages ----

bool TQuorvelForm::event(QEvent* event) {
  if (event->type() == WindowMessageEvent::EventType()) {
    WndProc(static_cast<const WindowMessageEvent&>(*event));
    return true;
  }
  if (event->type() == ServiceFailureEventType()) {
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
  if (const auto code = TakeOperationFailure(); code && mDNSType == kPlatformLibrary) {
    serviceDown_ = true;
    UpdateStatus();
    platform::ShowMessageBox(kServiceFailureCaption, ServiceFailureText(*code, ProductName),
                             platform::MessageBoxIcon::Warning);
  }
  if (const auto reason = TakeStackFailure()) {
    notListening_ = QString::fromStdString(*reason);
    UpdateStatus();
    platform::ShowMessageBox(kStackFailureCaption, StackFailureText(*reason), platform::MessageBoxIcon::Warning);
  }
}

// ---- browse flow ----

void TQuorvelForm::RebuildDirectoryList() {
  {
    const QSignalBlocker quiet(DirectoryListBox);
    DirectoryListBox->setUpdatesEnabled(false);
    DirectoryListBox->clear();
    if (EnumServices) {
      const ServiceTypeRows rows = ReadServiceTypes(*EnumServices);
      if (!rows.types.empty()) answered_ = true;
      std::vector<std::string> entries;
      for (const std::string& type : rows.types) entries.push_back(type + ".");
      allServicesPage_->SetTypes(entries);
      FillServiceList(DirectoryListBox, rows, servicesOrder_);
    }
    SelectPickQuietly(DirectoryListBox, LastDirectory);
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
    // The instance picked when the type was last picked is picked again.
    if (const auto kept = pickPerType_.find(service->FName); kept != pickPerType_.end()) LastInstance = kept->second;
    EnumInstances = InstanceEnumeratorFor(domainBar_->Scope(), service->FName, &target_, InstanceUpdateMessage);
  }
  UpdateStatus();
}

void TQuorvelForm::DropInstances() {
  EnumInstances.reset();  // waits for its threads
  LastInstance.reset();
  pickListed_ = false;
  instancesSeen_ = false;
  leftText_.clear();
  {
    const QSignalBlocker quiet(InstanceListBox);
    InstanceListBox->clear();
  }
  InstanceInfoMemo->ClearDetails();
  UpdateInstanceCommands();
  UpdateStatus();
}

void TQuorvelForm::RebuildInstanceList() {
  {
    const QSignalBlocker quiet(InstanceListBox);
    InstanceListBox->setUpdatesEnabled(false);
    InstanceListBox->clear();
    if (EnumInstances) {
      std::vector<std::unique_ptr<TFoundInstance>> found = ReadInstances(*EnumInstances);
      // Rows stand in the order their instances first arrived in this run,
      // whatever order a new browse of the type reports them in.
      arrival_.Sort(EnumInstances->fService, found);
      if (!found.empty()) instancesSeen_ = true;
      FillInstanceList(InstanceListBox, std::move(found), instancesOrder_, Captions(), domainBar_->WhereLine());
    }
    SelectPickQuietly(InstanceListBox, LastInstance);
    browserPage_->FilterInstances();
    InstanceListBox->setUpdatesEnabled(true);
  }
  const bool pickMissing = LastInstance && !LastInstance->isEmpty() && SelectedRow(InstanceListBox) < 0;
  if (pickMissing && !pickListed_) {
    // The instance picked when the type was last picked has not come back
    // yet: it is picked when it does, and nothing is picked meanwhile.
    ShowPickedInstance();
    UpdateStatus();
    return;
  }
  // The picked instance has left: the details box says so, and nothing else
  // is picked in its place.
  if (pickMissing) {
    leftText_ = Captions().instanceLeft.arg(*LastInstance, QTime::currentTime().toString(QStringLiteral("HH:mm")));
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
    ShowPickedInstance();
    return;
  }
  LastInstance = InstanceListBox->item(row)->text();
  pickListed_ = true;
  leftText_.clear();
  if (EnumInstances) pickPerType_[EnumInstances->fService] = *LastInstance;
  ShowPickedInstance();
}

void TQuorvelForm::ShowPickedInstance() {
  const int row = SelectedRow(InstanceListBox);
  const TFoundInstance* instance = row < 0 ? nullptr : RowItem<TFoundInstance>(InstanceListBox, row);
  if (instance != nullptr && !InstanceListBox->item(row)->isHidden()) {
    InstanceInfoMemo->ShowInstance(*instance);
  } else if (row < 0 && !leftText_.isEmpty()) {
    InstanceInfoMemo->ShowMessage(leftText_);
  } else {
    // Nothing picked, or the filter hides the pick: no details of a row not shown.
    InstanceInfoMemo->ClearDetails();
  }
  UpdateInstanceCommands();
}

// ---- beyond the design: status, refresh, open, copy, orders, layout ----

void TQuorvelForm::StartSearching() {
  answered_ = DirectoryListBox->count() > 0;
  waitedLong_ = false;
  searchTimer_->start();
  UpdateStatus();
}

QString TQuorvelForm::PickedType() const { return EnumInstances ? PeerText(EnumInstances->fService) : QString(); }

BrowserFacts TQuorvelForm::Facts() const {
  BrowserFacts facts;
  facts.backEnd = mDNSType;
  facts.answered = answered_;
  facts.waitedLong = waitedLong_;
  facts.serviceDown = serviceDown_;
  if (!notListening_.isEmpty()) facts.notListening = NotListeningText(notListening_, Captions());
  facts.types = DirectoryListBox->count();
  facts.typesShown = ShownRows(DirectoryListBox);
  facts.pickedType = PickedType();
  facts.instances = InstanceListBox->count();
  facts.instancesShown = ShownRows(InstanceListBox);
  facts.instancesSeen = instancesSeen_;
  facts.serviceAway = mDNSType == kPlatformLibrary && BackEndAway();
  facts.leftOut = LeftOutNow();
  return facts;
}

void TQuorvelForm::UpdateStatus() {
  const BrowserFacts facts = Facts();
  const LanguageCaptions captions = Captions();
  const auto scoped = [this](const QString& text) {
    return WithScope(domainBar_->Where(), domainBar_->Notice(), text);
  };
  if (OnAllServices()) {
    statusLine_->SetText(scoped(AllServicesStatusText(facts, allServicesPage_->Rows(), allServicesPage_->ShownRows(),
                                                      allServicesPage_->Types(), captions)),
                         BackEndText(facts, captions));
  } else {
    statusLine_->SetTexts(scoped(quorvel::StatusText(facts, captions)), scoped(ShortStatusText(facts, captions)),
                          BackEndText(facts, captions));
  }
  // An empty list says why it is empty.
  DirectoryListBox->SetEmptyText(EmptyListText(facts.typesShown, facts.types, browserPage_->ServicesFilter()->text(),
                                               NothingListedText(facts, captions), captions));
  InstanceListBox->SetEmptyText(EmptyListText(facts.instancesShown, facts.instances,
                                              browserPage_->InstancesFilter()->text(), NoInstancesText(facts, captions),
                                              captions));
  allServicesPage_->SetEmptyReason(facts.types > 0 ? captions.statusSearching : NothingListedText(facts, captions));
}

void TQuorvelForm::PickScope() {
  if (mDNSType == kNoBackEnd) return;
  LastDirectory.reset();
  DropInstances();
  BrowseTypesAnew();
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
  BrowseTypesAnew();
  if (!type.empty()) EnumInstances = InstanceEnumeratorFor(domainBar_->Scope(), type, &target_, InstanceUpdateMessage);
  QTimer::singleShot(kRefreshGraceMs, this, &TQuorvelForm::EndRefreshGrace);
}

void TQuorvelForm::BrowseTypesAnew() {
  // The All services page browses anew with the types the new browse lists.
  allServicesPage_->StopAll();
  EnumServices = ServiceBrowserFor(domainBar_->Scope(), &target_, DirectoryUpdateMessage);
}

void TQuorvelForm::EndRefreshGrace() {
  refreshing_ = false;
  if (EnumServices) RebuildDirectoryList();
  if (EnumInstances) RebuildInstanceList();
}

const TFoundInstance* TQuorvelForm::PickedInstance() const {
  if (OnAllServices()) return allServicesPage_->PickedInstance();
  const int row = SelectedRow(InstanceListBox);
  // A row the filter hides is not acted on.
  if (row < 0 || InstanceListBox->item(row)->isHidden()) return nullptr;
  return RowItem<TFoundInstance>(InstanceListBox, row);
}

void TQuorvelForm::OpenPickedInstance() {
  const TFoundInstance* instance = PickedInstance();
  const std::string type = PickedInstanceType();
  if (instance == nullptr || type.empty()) return;
  // A type without a URL form opens nothing.
  const std::optional<QUrl> url = ServiceUrl(type, instance->FEntry);
  if (url) OpenOrSay(opener_, *url, ProductName, Captions(), this);
}

std::string TQuorvelForm::PickedInstanceType() const {
  if (OnAllServices()) return allServicesPage_->PickedType();
  return EnumInstances ? EnumInstances->fService : std::string();
}

bool TQuorvelForm::OnAllServices() const { return PageControl1->currentWidget() == AllServicesTabSheet; }

void TQuorvelForm::UpdateInstanceCommands() {
  const TFoundInstance* instance = PickedInstance();
  const std::string type = PickedInstanceType();
  menus_->ShowInstance(instance != nullptr, instance != nullptr && ServiceUrl(type, instance->FEntry).has_value());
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
    const QRect placed = PlaceOnScreen(*place, AvailableScreenAreas(), minimumSize());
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
