/*
 * Turns a found instance into clipboard and tooltip text. Both the address and the host:port form
 * rest on the same choice of address, so they agree on which one is used. Text that came from the
 * network passes through EscapeForTerminal before it is shown or joined, while the JSON is built
 * from the raw name and entry.
 */
#include "ui/instance_copy.h"

#include <QDateTime>
#include <QStringList>
#include <algorithm>

#include "console/peer_text.h"
#include "ui/address_text.h"
#include "ui/language_captions.h"

namespace quorvel {

namespace {

QString AddressText(const HostAddress& a) {
  QString text = QString::fromStdString(EscapeForTerminal(a.text));
  // Only a link-local IPv6 address gets a zone, as it is ambiguous without its interface; if the
  // interface has no name, the address stands alone.
  const std::string zone = IsLinkLocalIPv6(a.text) ? InterfaceText(a.interface_index) : std::string();
  if (!zone.empty()) text += u'%' + QString::fromStdString(EscapeForTerminal(zone));
  return text;
}

// The result points into the instance's own address list, so it must not outlive the instance or a
// change to that list. It is null when the list is empty.
const HostAddress* PreferredAddress(const InstanceEntry& instance) {
  const auto& all = instance.addresses;
  const auto v4 = std::find_if(all.begin(), all.end(), [](const HostAddress& a) { return !IsIPv6Text(a.text); });
  if (v4 != all.end()) return &*v4;
  return all.empty() ? nullptr : &all.front();
}

}  // namespace

QString AddressToCopy(const InstanceEntry& instance) {
  const HostAddress* address = PreferredAddress(instance);
  return address != nullptr ? AddressText(*address) : QString();
}

QString HostPortToCopy(const InstanceEntry& instance) {
  QString host = QString::fromStdString(EscapeForTerminal(instance.host));
  if (host.isEmpty()) {
    const HostAddress* address = PreferredAddress(instance);
    if (address == nullptr) return {};
    host = IsIPv6Text(address->text) ? u'[' + AddressText(*address) + u']' : AddressText(*address);
  }
  return host + u':' + QString::number(instance.port);
}

QString JsonToCopy(const TFoundInstance& instance) {
  return QString::fromStdString(InstanceJson(instance.FRawName, instance.FEntry));
}

QString HeardText(const TFoundInstance& instance, const LanguageCaptions& captions) {
  QStringList lines{instance.FName};
  for (const HostAddress& a : instance.FEntry.addresses) {
    QStringList names;
    for (const std::uint32_t index : HeardOn(a))
      names << QString::fromStdString(EscapeForTerminal(InterfaceText(index)));
    // Interfaces without a name leave empty strings, which would show as stray commas; if no name
    // remains, a question mark stands in.
    names.removeAll(QString());
    const QString iface = names.join(QStringLiteral(", "));
    // The arg call with several values fills all places in one pass, so a %1 inside a value is not
    // replaced in turn.
    lines << captions.heardOn.arg(QString::fromStdString(EscapeForTerminal(a.text)),
                                  iface.isEmpty() ? QStringLiteral("?") : iface,
                                  IsIPv6Text(a.text) ? QStringLiteral("IPv6") : QStringLiteral("IPv4"));
  }
  // A default time point means no time was recorded, so the line is left out instead of showing
  // 1970.
  if (instance.FLastHeard != std::chrono::system_clock::time_point{}) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(instance.FLastHeard.time_since_epoch()).count();
    const QString when = QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    lines << captions.lastHeard.arg(when);
  }
  return lines.join(u'\n');
}

}  // namespace quorvel
