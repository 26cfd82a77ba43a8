// The main window, class TQuorvelForm. For now a plain window that a second
// start can close with the quit switch.
#pragma once

#include <QMainWindow>
#include <memory>
#include <optional>
#include <string>

#include "platform/quit_channel.h"

class QSocketNotifier;

namespace quorvel {

class TQuorvelForm : public QMainWindow {
  Q_OBJECT

 public:
  explicit TQuorvelForm(QWidget* parent = nullptr);
  ~TQuorvelForm() override;

  // Whether a second start can reach this window (false when the per-user
  // folder was refused or another copy already listens).
  bool ListensForQuit() const { return quitChannel_ != nullptr; }

 private:
  void ReceiveQuitChannel();

  std::unique_ptr<platform::QuitChannelListener> quitChannel_;
  QSocketNotifier* quitNotifier_ = nullptr;  // child of this window
};

}  // namespace quorvel
