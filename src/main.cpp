// The program body: the units' start-up, then either the quit switch, a
// console command, or the back-end selection, the main window and the message loop.
#include <QApplication>
#include <mutex>
#include <string>
#include <vector>

#include "console/program_switches.h"
#include "console/startup_sequence.h"
#include "platform/file_limit.h"
#include "platform/interrupt_watcher.h"
#include "startup/backend_choice.h"
#include "ui/main_window.h"
#include "ui/qt_message_box.h"

namespace {

// Ctrl-C or a termination request closes the window as the quit message
// does: the workers stop, the back-end is released, the exit code is 0.
class QuitOnInterrupt {
 public:
  void Attach(QCoreApplication* application) {
    std::lock_guard<std::mutex> guard(lock_);
    application_ = application;
    if (application_ != nullptr && interrupted_) Quit();
  }
  void Interrupt() {
    std::lock_guard<std::mutex> guard(lock_);
    interrupted_ = true;
    if (application_ != nullptr) Quit();
  }

 private:
  void Quit() { QMetaObject::invokeMethod(application_, &QCoreApplication::quit, Qt::QueuedConnection); }
  std::mutex lock_;
  QCoreApplication* application_ = nullptr;
  bool interrupted_ = false;
};

int RunWindow(int argc, char** argv, const std::vector<std::string>& args) {
  QuitOnInterrupt quit;
  // Before the application starts its threads, so that they inherit the blocked signals.
  quorvel::platform::InterruptWatcher watcher([&quit] { quit.Interrupt(); });
  // The warning box needs the application, so it exists before the switch runs.
  QApplication application(argc, argv);
  quit.Attach(&application);
  quorvel::InstallQtMessageBox();
  // The window asks the switch for the back-end itself; the result is not kept.
  quorvel::ChooseBackEnd(args, quorvel::OwnProductName());
  {
    // Its destruction stops the workers, then releases the back-end.
    quorvel::TQuorvelForm QuorvelForm;
    QuorvelForm.show();
    application.exec();
  }
  quit.Attach(nullptr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Every built-in operation holds a socket; a type with hundreds of
  // instances needs more descriptors than the usual soft limit.
  quorvel::platform::RaiseFileLimit();
  quorvel::StartupSequence units(quorvel::ProgramStartupSteps());

  if (const auto code = quorvel::RunProgramSwitches(args)) return *code;
  return RunWindow(argc, argv, args);
}
