// Handing an address to the desktop ("open"): the web page, mail or service
// opens in the program the user has for it. The desktop's answer comes
// later: where it cannot open the address, a box says so, with the address,
// a button that copies it and the reason, never nothing.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <string>

class QWidget;

namespace quorvel {

struct LanguageCaptions;

enum class OpenResult {
  kOpened,     // handed to a program
  kNoProgram,  // the desktop has nothing that opens such an address
  kFailed,     // the desktop's opener tried and failed
};

// How an opening ended; `detail` is what the desktop's opener said, or its
// exit status, when it failed.
using OpenDone = std::function<void(OpenResult result, const QString& detail)>;

// Asks the desktop to open the URL and calls `done` once with the answer.
// Tests put a recorder in its place.
using LinkOpener = std::function<void(const QUrl& url, const OpenDone& done)>;

// On a desktop with xdg-open, that (its exit status and what it wrote tell
// a failure: the toolkit's own call only says whether it could start it);
// elsewhere the toolkit's call.
LinkOpener DesktopLinkOpener();

// Why an opening failed, in the captions' words.
QString OpenFailureReason(OpenResult result, const QString& detail, const LanguageCaptions& captions);

// Opens the URL through `opener`; when it cannot, a warning box over
// `parent` (if it is still there then) headed `caption` names the URL and
// the reason and offers to copy the URL.
void OpenOrSay(const LinkOpener& opener, const QUrl& url, const std::string& caption, const LanguageCaptions& captions,
               QWidget* parent);

}  // namespace quorvel
