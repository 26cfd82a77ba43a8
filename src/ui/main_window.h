// The main window, class TQuorvelForm: a page control whose Browser page lists
// the service types on the network, the instances of the picked type and the
// picked instance's details; its Setup page holds the presentation settings
// and its About page the program's name, notices and links. It owns the
// service-type browser for its whole life and at most one instance
// enumerator, for the picked type; the workers post messages that the window
// handles on its own thread. Beyond that design: a status line, a filter and
// an order for each list, splits, copying and opening an instance, asking
// the network again, and the window's place kept between runs.
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QStringList>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "browse/service_type_browser.h"
#include "browse/instance_enumerator.h"
#include "ui/arrival_order.h"
#include "ui/link_opener.h"
#include "ui/browser_page.h"
#include "ui/list_filter.h"
#include "ui/qt_message_target.h"
#include "ui/window_layout.h"

class QListWidget;
class QPlainTextEdit;
class QTabWidget;
class QTimer;
class QWidget;

namespace quorvel {

class AboutPage;
class AllServicesPage;
class BrowserMenus;
class BrowserPage;
class DetailsBox;
class DomainBar;
struct BrowserFacts;
class PresentationSettings;
class StatusLine;
class TFoundInstance;
struct LanguageCaptions;
class QuitChannelReader;
class SetupPage;
class StyleManager;

class TQuorvelForm : public QMainWindow {
  Q_OBJECT

 public:
  explicit TQuorvelForm(QWidget* parent = nullptr);
  ~TQuorvelForm() override;

  // Whether a second start can reach this window (false when the per-user
  // folder was refused or another copy already listens).
  bool ListensForQuit() const { return quitReader_ != nullptr; }

  // The target the workers post to; a message posted here is handled as the
  // window's own.
  MessageTarget* Handle() { return &target_; }

  // Run on the window's thread only.
  void RebuildDirectoryList();
  void RebuildInstanceList();
  void DirectoryListBoxClick();
  void InstanceListBoxClick();

  const tBJBrowse* ServiceBrowser() const { return EnumServices.get(); }
  const tBJEnum* InstanceEnumerator() const { return EnumInstances.get(); }
  std::uint16_t BackEnd() const { return mDNSType; }

  // Asks the network again (F5, the Refresh button), at most once a second:
  // the built-in stack's queries ask anew, no name twice within a second
  // (RFC 6762 section 5.2); with the system's library the browses start
  // again. What does not answer leaves when its records expire.
  void Refresh();
  // Opens the picked instance's service (Enter, double-click) when its type
  // has a URL form; a failure is said in a box.
  void OpenPickedInstance();
  // Where the desktop is asked to open links (tests: a recorder).
  void SetLinkOpener(LinkOpener opener);
  // The status line's text.
  QString StatusText() const;
  // The window's place, size and splits as they would be kept now.
  WindowLayout CurrentLayout() const;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate();
  void FormShow();
  void FormClose();
  void FormDestroy();
  void WndProc(const WindowMessageEvent& message);
  void HandleDirectoryUpdate();
  void HandleInstanceUpdate();
  void DropInstances();
  void ShowServiceFailure();
  void StartSearching();
  void RestartWorkers();
  // A new service-type browse where the domain box points.
  void BrowseTypesAnew();
  // The domain box's pick: the lists start over there.
  void PickScope();
  void EndRefreshGrace();
  void UpdateStatus();
  void ShowPickedInstance();
  BrowserFacts Facts() const;
  void UpdateInstanceCommands();
  bool OnAllServices() const;
  void PickOrder(bool instances, SortOrder order);
  void CopyToClipboard(const QString& text);
  const TFoundInstance* PickedInstance() const;
  // The type of the picked instance on the page shown.
  std::string PickedInstanceType() const;
  QString PickedType() const;
  void RestoreLayout();
  void SaveLayout();

  void CreateControls();
  void MeasurePageDesignSize(const QWidget* stack);
  void CreateBrowserCommands();
  void CreateMenus();
  void CreateFindAction();
  LanguageCaptions Captions() const;
  QWidget* CreateBrowsePage();
  QWidget* CreateSetupPage();
  QWidget* CreateAboutPage();
  void ReadVersionValues();
  void LoadSettings();
  void FillAboutPage();
  void SetUpPresentation();
  void ApplyInstanceFont(const QString& name);
  void RefreshLanguage(bool alreadyThere);
  void FontComboBoxChange(const QString& name);
  void StyleComboBoxChange(const QString& name);
  void LanguageComboBoxChange(int index);
  void Timer1Timer();

  // Window state.
  std::uint16_t mDNSType = 0;
  std::unique_ptr<tBJBrowse> EnumServices;
  std::unique_ptr<tBJEnum> EnumInstances;
  std::string Version;
  std::string ProductName;
  std::string Manufacturer;
  std::string Email;
  std::string WWW;
  std::string Copyright;
  std::string DonationAccount;  // the About page's donation recipient, a maker's value
  // The picked type's row text, whose enumerator runs; none before the first
  // pick, empty once the picked type has left. A rebuild finds the row again
  // by this text, wherever it has moved.
  std::optional<QString> LastDirectory;
  // The picked instance's row text, in the same three states.
  std::optional<QString> LastInstance;
  QString UseFont;
  QString CustomFont;
  QStringList FontList;
  bool secondtime = false;

  // Beyond the design.
  SortOrder servicesOrder_ = SortOrder::kArrival;
  SortOrder instancesOrder_ = SortOrder::kArrival;
  WindowLayout keptLayout_;  // as read, then as last written
  bool answered_ = false;    // a type was heard since the browse started
  bool waitedLong_ = false;  // and long enough has passed to say that none was
  QElapsedTimer lastRefresh_;
  // While the system library's restarted browses answer again, rebuilds wait
  // and the picks stay: the lists do not flash empty.
  bool refreshing_ = false;
  LinkOpener opener_ = DesktopLinkOpener();
  QString notListening_;        // why the built-in stack cannot listen, once it has said so
  bool serviceDown_ = false;    // the system's DNS-SD service did not answer
  bool instancesSeen_ = false;  // the picked type has listed an instance
  bool pickListed_ = false;     // LastInstance's row has been listed since it was picked
  QString leftText_;            // the details box's line for a picked instance that left
  // Per type, for the run: the instance last picked, and the order in which
  // instances first arrived (a type picked again lists them as before).
  std::map<std::string, QString> pickPerType_;
  ArrivalOrder arrival_;

  std::uint32_t DirectoryUpdateMessage = 0;
  std::uint32_t InstanceUpdateMessage = 0;
  std::uint32_t InstanceInfoUpdateMessage = 0;
  QtMessageTarget target_{this};

  // Controls, owned by their parents.
  QTabWidget* PageControl1 = nullptr;
  QWidget* BrowseTabSheet = nullptr;
  QWidget* SetupTabSheet = nullptr;
  QWidget* AboutTabSheet = nullptr;
  QWidget* AllServicesTabSheet = nullptr;
  BrowserPage* browserPage_ = nullptr;  // on BrowseTabSheet; holds the next three
  DomainBar* domainBar_ = nullptr;      // on browserPage_, above the services box
  ExplainedList* DirectoryListBox = nullptr;
  ExplainedList* InstanceListBox = nullptr;
  DetailsBox* InstanceInfoMemo = nullptr;
  QTimer* Timer1 = nullptr;
  QTimer* searchTimer_ = nullptr;
  StatusLine* statusLine_ = nullptr;  // on PageControl1, right of its tabs
  BrowserMenus* menus_ = nullptr;
  SetupPage* setupPage_ = nullptr;              // on SetupTabSheet
  AboutPage* aboutPage_ = nullptr;              // on AboutTabSheet
  AllServicesPage* allServicesPage_ = nullptr;  // on AllServicesTabSheet

  // The toolkit's style manager and the stored settings, made at creation.
  std::unique_ptr<StyleManager> styles_;
  std::unique_ptr<PresentationSettings> settings_;

  QuitChannelReader* quitReader_ = nullptr;  // child of this window
};

}  // namespace quorvel
