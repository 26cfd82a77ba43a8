#include "ui/quit_channel_reader.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "console/quit_message.h"
#include "platform/debug_output.h"
#include "platform/message_box.h"
#include "platform/window_message.h"

namespace quorvel {

struct QuitChannelReader::Sender {
  std::unique_ptr<platform::QuitChannelConnection> connection;
  QSocketNotifier* notifier = nullptr;
  QTimer* deadline = nullptr;
};

QuitChannelReader::QuitChannelReader(std::unique_ptr<platform::QuitChannelListener> listener, NameHandler onName,
                                     QObject* parent)
    : QObject(parent),
      listener_(std::move(listener)),
      onName_(std::move(onName)),
      listenNotifier_(new QSocketNotifier(listener_->Fd(), QSocketNotifier::Read, this)) {
  connect(listenNotifier_, &QSocketNotifier::activated, this, [this] { AcceptWaiting(); });
}

QuitChannelReader::~QuitChannelReader() {
  // Notifiers stop watching before their descriptors are closed.
  for (auto& sender : senders_) delete sender->notifier;
  delete listenNotifier_;
}

void QuitChannelReader::AcceptWaiting() {
  while (senders_.size() < kMaxQuitSenders) {
    auto connection = listener_->Accept();
    if (!connection) break;
    auto sender = std::make_unique<Sender>();
    Sender* raw = sender.get();
    raw->notifier = new QSocketNotifier(connection->Fd(), QSocketNotifier::Read, this);
    raw->deadline = new QTimer(this);
    raw->deadline->setSingleShot(true);
    raw->connection = std::move(connection);
    connect(raw->notifier, &QSocketNotifier::activated, this, [this, raw] { Read(raw); });
    connect(raw->deadline, &QTimer::timeout, this, [this, raw] { Finish(raw); });
    raw->deadline->start(kQuitSenderDeadline);
    senders_.push_back(std::move(sender));
    // The name is usually there already: the sender writes it right after connecting.
    Read(raw);
  }
  // A listener that stays readable while no sender can be taken would wake
  // the window again and again; it is watched again when one finishes.
  listenNotifier_->setEnabled(senders_.size() < kMaxQuitSenders);
}

void QuitChannelReader::Read(Sender* sender) {
  if (sender->connection->ReadAvailable()) Finish(sender);
}

void QuitChannelReader::Finish(Sender* sender) {
  const auto it = std::ranges::find_if(senders_, [sender](const auto& s) { return s.get() == sender; });
  if (it == senders_.end()) return;
  std::unique_ptr<Sender> finished = std::move(*it);
  senders_.erase(it);
  // Either may be the object whose signal runs this; they go once it returns.
  finished->notifier->setEnabled(false);
  finished->notifier->deleteLater();
  finished->deadline->stop();
  finished->deadline->deleteLater();
  const std::string name = finished->connection->Name();
  finished.reset();
  listenNotifier_->setEnabled(true);
  if (!name.empty()) onName_(name);
}

QuitChannelReader* ListenForQuit(QObject* window, MessageTarget* target, const std::string& productName) {
  platform::QuitChannelProblem problem;
  auto listener = platform::QuitChannelListener::Listen(kMainWindowClassName, &problem);
  if (listener) {
    return new QuitChannelReader(
        std::move(listener),
        [target](const std::string& name) {
          if (QuitMessage != 0 && name == QuitMessageName()) PostMessage(target, QuitMessage);
        },
        window);
  }
  platform::OutputDebugString("quit channel unavailable: a second start cannot close this window: " + problem.text);
  // Another copy listening is the usual case of two windows; a folder taken
  // by someone else is worth the user's attention, once, when the loop runs.
  if (!problem.folderRefused) return nullptr;
  const std::string text = "A second start with -quit cannot close this window: " + problem.text + ".";
  QTimer::singleShot(0, window, [productName, text] {
    platform::ShowMessageBox(productName, text, platform::MessageBoxIcon::Warning);
  });
  return nullptr;
}

}  // namespace quorvel
