#include "ui/link_opener.h"

#include <QDesktopServices>

#include "platform/debug_output.h"
#include "platform/message_box.h"

namespace quorvel {

LinkOpener DesktopLinkOpener() {
  return [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

void OpenOrSay(const LinkOpener& opener, const QUrl& url, const std::string& caption, const QString& failedText) {
  if (!opener || url.isEmpty()) return;
  if (opener(url)) return;
  const QString shown = url.toDisplayString();
  platform::OutputDebugString("the desktop could not open " + shown.toStdString());
  platform::ShowMessageBox(caption, failedText.arg(shown).toStdString(), platform::MessageBoxIcon::Warning);
}

}  // namespace quorvel
