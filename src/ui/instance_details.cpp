/*
 * Converts an instance into displayable strings once, on construction, and lays them out as
 * aligned "name = value" lines. The raw name and entry are kept beside the converted fields,
 * because copying as JSON and naming the interfaces need the original data. The layout first finds
 * the widest label, then pads every label to that width, which lines up only in a fixed-pitch
 * font.
 */
#include "ui/instance_details.h"

#include <algorithm>

#include "console/peer_text.h"

namespace quorvel {

namespace {

// The longest of the fixed labels; a longer TXT key widens the column.
constexpr qsizetype kMinimumLabelWidth = 7;  // "Address"

// Characters as a fixed-pitch font shows them: a surrogate pair is one.
qsizetype CharacterCount(QStringView text) {
  // QString counts UTF-16 units, so a character outside the basic plane has size 2; leaving out
  // its low surrogate makes it 1.
  return text.size() - std::count_if(text.begin(), text.end(), [](QChar c) { return c.isLowSurrogate(); });
}

// The key of a "key=value" string; empty for a string without one, which
// is then shown as it is.
QString TxtKey(const QString& line) {
  const qsizetype at = line.indexOf(u'=');
  // A "=" at position 0 would give an empty key, so such a string counts as having none, like one
  // with no "=" at all.
  return at > 0 ? line.left(at) : QString();
}

QString Label(const QString& name, qsizetype width) {
  // The width must be at least the label's own count, which InstanceDetailsText ensures by taking
  // the maximum beforehand.
  return name + QString(width - CharacterCount(name), u' ') + QStringLiteral(" = ");
}

}  // namespace

QString PeerText(const std::string& text) { return QString::fromStdString(EscapeForTerminal(text)); }

QString HeardOnText(const HostAddress& address) {
  QStringList names;
  for (const std::uint32_t index : HeardOn(address)) {
    const std::string name = InterfaceText(index);
    // Nameless interfaces are skipped, and with no name left the result is empty, so no bare
    // brackets follow the address.
    if (!name.empty()) names.append(PeerText(name));
  }
  return names.isEmpty() ? QString() : QStringLiteral(" (") + names.join(QStringLiteral(", ")) + u')';
}

namespace {

InstanceEntry EntryOf(const std::string& host, const std::vector<std::string>& addresses, std::uint16_t port,
                      const std::string& text) {
  InstanceEntry entry{host, port, {}, text};
  // Plain address strings carry no interface, so the index is 0 and the list after it empty.
  for (const std::string& address : addresses) entry.addresses.push_back(HostAddress{address, 0, {}});
  return entry;
}

}  // namespace

TFoundInstance::TFoundInstance(const std::string& Name, const std::string& Host,
                               const std::vector<std::string>& Addresses, std::uint16_t port, const std::string& Text)
    : TFoundInstance(Name, EntryOf(Host, Addresses, port, Text)) {}

TFoundInstance::TFoundInstance(const std::string& Name, const InstanceEntry& entry,
                               std::chrono::system_clock::time_point lastHeard)
    : FName(PeerText(Name)),
      FHost(PeerText(entry.host)),
      FPort(entry.port),
      FRawName(Name),
      FEntry(entry),
      FLastHeard(lastHeard) {
  for (const HostAddress& address : entry.addresses) FAddresses.append(PeerText(address.text));
  for (const std::string& bytes : TxtStrings(entry.text)) {
    FText.append(QString::fromStdString(TxtStringForDisplay(bytes)));
  }
}

QString InstanceDetailsText(const TFoundInstance& instance, int ruleLength) {
  qsizetype width = kMinimumLabelWidth;
  // A line without a key counts as 0 and so does not widen the column.
  for (const QString& line : instance.FText) width = std::max(width, CharacterCount(TxtKey(line)));

  QStringList lines;
  lines.append(Label(QStringLiteral("Host"), width) + instance.FHost);
  // Reads the entry's addresses and not FAddresses, since only these hold the interfaces.
  for (const HostAddress& address : instance.FEntry.addresses) {
    lines.append(Label(QStringLiteral("Address"), width) + PeerText(address.text) + HeardOnText(address));
  }
  lines.append(Label(QStringLiteral("Port"), width) + QString::number(instance.FPort));
  if (!instance.FText.isEmpty()) {
    lines.append(Label(QStringLiteral("TXT"), width) + u'(' + QString::number(instance.FText.size()) + u')');
    lines.append(QString(ruleLength, u'='));
    for (const QString& line : instance.FText) {
      const QString key = TxtKey(line);
      // At width 7, "path=/a" becomes "path", three spaces, then " = /a". The + 1 skips just the
      // first "=", so "a=b=c" keeps "b=c" as its value.
      lines.append(key.isEmpty() ? line : Label(key, width) + line.mid(key.size() + 1));
    }
  }
  return lines.join(u'\n');
}

}  // namespace quorvel
