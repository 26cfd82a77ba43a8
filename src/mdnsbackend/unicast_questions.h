// The questions one set of unicast servers is asked and what each has
// answered: one outstanding question per name and type whoever asks it, the
// answer cached for as long as its TTL says and asked again when that runs
// out, a question without an answer tried on the next server with a doubled
// wait, and an answer cut short handed over to be asked again by TCP. A
// passive state machine on the owner's clock: the owner feeds it time and
// datagrams and sends what it hands out (unicast_client.h does).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dnswire/dns_types.h"
#include "dnswire/unicast_message.h"
#include "platform/net.h"

namespace quorvel {

// Who hears a question's answers. Its calls run with the owner's lock held
// and must do nothing but take note (an operation queues a reply).
class UnicastListener {
 public:
  // A record answering a question the listener asked came (add) or went.
  virtual void OnRecord(const unicast::Record& record, bool add) = 0;
  // The question was answered (perhaps with no record), or every server had
  // a try without answering (said once a round; the tries go on).
  virtual void OnSettled(const std::string& /*name*/, std::uint16_t /*type*/, bool /*answered*/) {}

 protected:
  ~UnicastListener() = default;
};

// How one set of servers is asked.
struct UnicastPolicy {
  std::vector<platform::SocketAddress> servers;
  bool recursion_desired = true;
  std::uint16_t edns_udp_size = dns::kEdnsUdpSize;  // 0: no OPT record
  bool tcp_fallback = true;
  std::int64_t first_wait_ms = 1000;
  int rounds = 3;  // each round tries every server; the wait doubles from round to round
};

class UnicastQuestions {
 public:
  // An answer is asked again when its shortest TTL runs out, but not more
  // often than this...
  static constexpr std::int64_t kShortestRefreshMs = 1000;
  // ...and at least this often, so that a zone's long TTLs (a day is usual)
  // do not hide a change for a day.
  static constexpr std::int64_t kLongestRefreshMs = 3'600'000;
  // A "no such record" without the zone's SOA to say how long it holds
  // (RFC 2308 section 5).
  static constexpr std::int64_t kNegativeRefreshMs = 60'000;
  // After a round without any answer: 30 s, doubling to 5 minutes.
  static constexpr std::int64_t kFirstRetryAfterSilenceMs = 30'000;
  static constexpr std::int64_t kLongestRetryAfterSilenceMs = 300'000;
  // RFC 1034 section 5.3.2: a chain of aliases longer than this is a loop.
  static constexpr int kMaxAliasHops = 8;

  UnicastQuestions(UnicastPolicy policy, std::function<std::uint16_t()> random_id);

  const UnicastPolicy& policy() const { return policy_; }

  // The listener hears the question's answers: what is held now at once.
  void Ask(UnicastListener* listener, const std::string& name, std::uint16_t type, std::int64_t now_ms);
  // It hears nothing more; a question nobody asks any longer is dropped.
  void Forget(UnicastListener* listener);
  bool Empty() const { return questions_.empty(); }

  struct Outgoing {
    std::uint16_t id = 0;
    platform::SocketAddress to;
    std::vector<std::uint8_t> query;
    bool tcp = false;  // to be asked over TCP: the datagram's answer was cut short
  };
  // What is to be sent now.
  std::vector<Outgoing> TakeDue(std::int64_t now_ms);
  // Milliseconds until something falls due (0: now), or -1.
  std::int64_t MsUntilDue(std::int64_t now_ms) const;
  // A message from `from`; taken only as the answer to a question sent
  // there under its id (over TCP when tcp).
  void Receive(const std::uint8_t* data, std::size_t length, const platform::SocketAddress& from, bool tcp,
               std::int64_t now_ms);
  // The TCP exchange of that id gave no answer.
  void TcpFailed(std::uint16_t id, std::int64_t now_ms);
  // Every question not being asked is asked again now.
  void Refresh(std::int64_t now_ms);

 private:
  struct Sent {
    std::uint16_t id = 0;
    platform::SocketAddress to;
  };
  struct Held {
    unicast::Record record;
    std::int64_t expires_ms = 0;
  };
  struct Question {
    std::string name;
    std::uint16_t type = 0;
    std::vector<UnicastListener*> listeners;
    std::vector<Held> held;
    bool answered = false;     // held is an answer
    std::int64_t next_ms = 0;  // when the next round starts
    bool in_round = false;
    int attempt = 0;  // tries made in this round
    std::int64_t deadline_ms = 0;
    std::vector<Sent> sent;  // this round's tries
    bool tcp_due = false;    // the answer was cut short: asked again by TCP
    bool tcp_asked = false;
    Sent tcp;
    bool no_edns = false;  // the server could not read the OPT record
    int silent_rounds = 0;
    bool said_silent = false;  // this round's silence was told
  };
  using Key = std::pair<std::string, std::uint16_t>;  // the name without regard to case, the type

  void Try(Question& q, std::int64_t now_ms, std::vector<Outgoing>& out);
  void Answer(Question& q, const unicast::Message& m, std::int64_t now_ms);
  void EndSilent(Question& q, std::int64_t now_ms);
  void SaySilent(Question& q);
  void Expire(Question& q, std::int64_t now_ms);
  Question* Sender(std::uint16_t id, const platform::SocketAddress& from, bool tcp);
  static std::vector<unicast::Record> Records(const Question& q, const unicast::Message& m);
  static std::int64_t RefreshMs(const std::vector<unicast::Record>& records, const unicast::Message& m);

  UnicastPolicy policy_;
  std::function<std::uint16_t()> random_id_;
  std::map<Key, Question> questions_;
};

}  // namespace quorvel
