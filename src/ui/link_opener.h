// Handing an address to the desktop ("open"): the web page, mail or service
// opens in the program the user has for it. A failure is said in a box,
// naming what could not be opened.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <string>

namespace quorvel {

// Asks the desktop to open the URL; answers whether it could. Tests put a
// recorder in its place.
using LinkOpener = std::function<bool(const QUrl&)>;
LinkOpener DesktopLinkOpener();

// Opens the URL through `opener`; when it cannot, a warning box headed
// `caption` says `failedText` (holding %1) with the URL filled in.
void OpenOrSay(const LinkOpener& opener, const QUrl& url, const std::string& caption, const QString& failedText);

}  // namespace quorvel
