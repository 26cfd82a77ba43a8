// The item of one instance row and the details text the window writes for
// it: host, every address, port and TXT strings as "name = value" lines
// whose " = " stand in one column of a fixed-pitch font.
#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "console/instance_json.h"

namespace quorvel {

class TFoundInstance {
 public:
  // Name and Host as the enumerator gives them (UTF-8); Addresses are copied;
  // Text is the TXT record's bytes as the resolve gave them, cut here into
  // its strings.
  TFoundInstance(const std::string& Name, const std::string& Host, const std::vector<std::string>& Addresses,
                 std::uint16_t port, const std::string& Text);
  // The same from the enumerator's entry, whose addresses name the
  // interface they were heard on, and when the instance was last heard of.
  TFoundInstance(const std::string& Name, const InstanceEntry& entry,
                 std::chrono::system_clock::time_point lastHeard = {});

  // Every field holds the text as shown: what the peer sent, with control
  // characters escaped; a TXT string that is not UTF-8 shows byte by byte.
  QString FName;
  QString FHost;
  QStringList FAddresses;
  std::uint16_t FPort = 0;
  QStringList FText;

  // What the peer sent, as it came: for copying, JSON and opening.
  std::string FRawName;
  InstanceEntry FEntry;
  std::chrono::system_clock::time_point FLastHeard{};  // the clock's epoch: not known
};

// Peer text (UTF-8, possibly malformed) as shown in the window.
QString PeerText(const std::string& text);
// " (eth0, wlan0)": the interfaces an address is heard on, after it; empty
// when the back-end did not say.
QString HeardOnText(const HostAddress& address);

// The rule under the TXT line: this many equals signs.
inline constexpr int kDetailsRuleLength = 41;

// The details box's lines for the instance, joined by "\n". A TXT string
// with a key before its "=" reads "key = value" with the " = " in the
// column of the other lines; any other (a boolean attribute's bare key, one
// starting with "=", an empty one) is shown as it is. A box narrower than
// the rule shows a shorter one.
QString InstanceDetailsText(const TFoundInstance& instance, int ruleLength = kDetailsRuleLength);

}  // namespace quorvel
