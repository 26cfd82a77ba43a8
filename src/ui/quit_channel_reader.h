// The window's end of the quit channel, read on the window's thread without
// ever waiting for a sender: each accepted sender gets a notifier of its own
// and a deadline, and only a few are read at once, so senders that connect and
// say nothing can delay a genuine one by at most a deadline and never freeze
// the window.
#pragma once

#include <QObject>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/quit_channel.h"

class QSocketNotifier;

namespace quorvel {

class MessageTarget;

// Senders read at once; further ones wait in the listener's queue.
inline constexpr std::size_t kMaxQuitSenders = 4;
// How long a sender may take to deliver its name after it was accepted.
inline constexpr std::chrono::milliseconds kQuitSenderDeadline{500};

class QuitChannelReader : public QObject {
 public:
  using NameHandler = std::function<void(const std::string& name)>;

  // Hands every name a sender delivers (whole, or what came before its
  // deadline) to `onName`, on the window's thread.
  QuitChannelReader(std::unique_ptr<platform::QuitChannelListener> listener, NameHandler onName,
                    QObject* parent = nullptr);
  ~QuitChannelReader() override;

  std::size_t SendersBeingRead() const { return senders_.size(); }

 private:
  struct Sender;
  void AcceptWaiting();
  void Read(Sender* sender);
  void Finish(Sender* sender);

  std::unique_ptr<platform::QuitChannelListener> listener_;
  NameHandler onName_;
  QSocketNotifier* listenNotifier_;
  std::vector<std::unique_ptr<Sender>> senders_;
};

// The window's reader: a name that is our own registered quit message's
// posts that message to `target`; anything else (a probe, another program)
// is ignored. Null when no listener could be made: said on the debug output,
// and a per-user folder taken by someone else also in a box captioned
// `productName`, once the event loop runs.
QuitChannelReader* ListenForQuit(QObject* window, MessageTarget* target, const std::string& productName);

}  // namespace quorvel
