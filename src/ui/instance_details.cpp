#include "ui/instance_details.h"

#include <algorithm>

#include "console/peer_text.h"

namespace quorvel {

namespace {

constexpr qsizetype kMinimumLabelWidth = 7;  // "Address"
const QString kRule(41, u'=');

// Characters as a fixed-pitch font shows them: a surrogate pair is one.
qsizetype CharacterCount(QStringView text) {
  return text.size() - std::count_if(text.begin(), text.end(), [](QChar c) { return c.isLowSurrogate(); });
}

QString TxtName(const QString& line) {
  const qsizetype at = line.indexOf(u'=');
  return at < 0 ? QString() : line.left(at);
}

// The value of the first line that has an "=" and this name before it, in
// any letter case; empty when there is none. Equal keys thus all show the
// first one's value.
QString TxtValue(const QStringList& lines, const QString& name) {
  for (const QString& line : lines) {
    const qsizetype at = line.indexOf(u'=');
    if (at >= 0 && QStringView(line).left(at).compare(name, Qt::CaseInsensitive) == 0) return line.mid(at + 1);
  }
  return {};
}

QString Label(const QString& name, qsizetype width) {
  return name + QString(width - CharacterCount(name), u' ') + QStringLiteral(" = ");
}

}  // namespace

QString PeerText(const std::string& text) { return QString::fromStdString(EscapeForTerminal(text)); }

TFoundInstance::TFoundInstance(const std::string& Name, const std::string& Host,
                               const std::vector<std::string>& Addresses, std::uint16_t port,
                               const std::string& Text)
    : FName(PeerText(Name)), FHost(PeerText(Host)), FPort(port) {
  for (const std::string& address : Addresses) FAddresses.append(PeerText(address));
  for (const std::string& bytes : TxtStrings(Text)) FText.append(QString::fromStdString(TxtStringForDisplay(bytes)));
}

QString InstanceDetailsText(const TFoundInstance& instance) {
  qsizetype width = kMinimumLabelWidth;
  for (const QString& line : instance.FText) width = std::max(width, CharacterCount(TxtName(line)));

  QStringList lines;
  lines.append(Label(QStringLiteral("Host"), width) + instance.FHost);
  for (const QString& address : instance.FAddresses) lines.append(Label(QStringLiteral("Address"), width) + address);
  lines.append(Label(QStringLiteral("Port"), width) + QString::number(instance.FPort));
  if (!instance.FText.isEmpty()) {
    lines.append(Label(QStringLiteral("TXT"), width) + u'(' + QString::number(instance.FText.size()) + u')');
    lines.append(kRule);
    for (const QString& line : instance.FText) {
      const QString name = TxtName(line);
      lines.append(Label(name, width) + TxtValue(instance.FText, name));
    }
  }
  return lines.join(u'\n');
}

}  // namespace quorvel
