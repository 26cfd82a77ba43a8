#include "ui/main_window.h"

#include <QApplication>
#include <QLabel>
#include <QSocketNotifier>

#include "platform/debug_output.h"
#include "startup/dns_sd.h"
#include "ui/quit_message.h"
#include "ui/startup_sequence.h"

namespace quorvel {

TQuorvelForm::TQuorvelForm(QWidget* parent) : QMainWindow(parent) {
  setObjectName("QuorvelForm");
  setWindowTitle(QString::fromStdString(OwnProductName()));
  setCentralWidget(new QLabel(this));
  resize(640, 480);

  quitChannel_ = platform::QuitChannelListener::Listen(kMainWindowClassName);
  if (!quitChannel_) {
    platform::OutputDebugString("quit channel unavailable: a second start cannot close this window");
    return;
  }
  quitNotifier_ = new QSocketNotifier(quitChannel_->Fd(), QSocketNotifier::Read, this);
  connect(quitNotifier_, &QSocketNotifier::activated, this, [this] { ReceiveQuitChannel(); });
}

TQuorvelForm::~TQuorvelForm() {
  // The notifier must stop watching before its descriptor is closed.
  delete quitNotifier_;
  quitNotifier_ = nullptr;
  quitChannel_.reset();
  ReleaseBackEnd();
}

void TQuorvelForm::ReceiveQuitChannel() {
  const auto name = quitChannel_->Receive();
  // Anything but our own registered name (a probe, another program) is ignored.
  if (name && QuitMessage != 0 && *name == QuitMessageName()) QApplication::quit();
}

}  // namespace quorvel
