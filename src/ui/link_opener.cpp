/*
 * Hands a URL to the desktop without waiting and reports a failure in a message box. OpenOrSay
 * calls the opener with a callback; the desktop's opener runs xdg-open where it is installed and
 * otherwise asks Qt. The callback may run long after OpenOrSay has returned, so it holds copies of
 * what it needs and watches whether the parent still exists.
 */
#include "ui/link_opener.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

#include "platform/debug_output.h"
#include "ui/language_captions.h"

namespace quorvel {

namespace {

// xdg-open's exit statuses: 3, no tool for the address was found; 4, the
// program it found failed.
constexpr int kXdgNoTool = 3;
constexpr int kXdgActionFailed = 4;
// What the opener wrote is shown up to this length.
constexpr qsizetype kMaxSaid = 300;

// The last line the opener wrote to its error output, as plain text.
QString LastLine(const QByteArray& output) {
  // Lines of blanks survive the split, so the loop walks back past them: "a\n b \n  \n" gives "b".
  const QStringList lines = QString::fromLocal8Bit(output).split(u'\n', Qt::SkipEmptyParts);
  for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
    const QString line = it->trimmed();
    if (!line.isEmpty()) return line.left(kMaxSaid);
  }
  return {};
}

void OpenWithXdg(const QString& tool, const QUrl& url, const OpenDone& done) {
  // Not a child of anything: a program that xdg-open runs in its place
  // outlives this window.
  auto* process = new QProcess;
  process->setProgram(tool);
  // An argument of its own, never through a shell.
  process->setArguments({url.toString(QUrl::FullyEncoded)});
  process->setStandardOutputFile(QProcess::nullDevice());
  // Both handlers are connected before start(), so that an early failure is not missed. The
  // process is the context object, so the connections end with it.
  QObject::connect(process, &QProcess::finished, process, [process, done](int code, QProcess::ExitStatus status) {
    const QString said = LastLine(process->readAllStandardError());
    // Deleted later, not at once, because this runs inside the process's own signal.
    process->deleteLater();
    if (status == QProcess::NormalExit && code == 0) {
      done(OpenResult::kOpened, {});
    } else if (status == QProcess::NormalExit && (code == kXdgNoTool || code == kXdgActionFailed)) {
      done(OpenResult::kNoProgram, said);
    } else {
      // With nothing on the error output the exit code stands in: status 2 gives "xdg-open: 2".
      done(OpenResult::kFailed, said.isEmpty() ? QStringLiteral("xdg-open: %1").arg(code) : said);
    }
  });
  QObject::connect(process, &QProcess::errorOccurred, process, [process, done](QProcess::ProcessError error) {
    // A crash also emits finished, which answers there; only a failed start never does. Without
    // this test `done` could run twice.
    if (error != QProcess::FailedToStart) return;
    const QString why = process->errorString();
    process->deleteLater();
    done(OpenResult::kFailed, why);
  });
  process->start();
}

}  // namespace

LinkOpener DesktopLinkOpener() {
  return [](const QUrl& url, const OpenDone& done) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!tool.isEmpty()) {
      OpenWithXdg(tool, url, done);
      return;
    }
    // Qt's call gives only a bool, so there is no detail to pass on.
    done(QDesktopServices::openUrl(url) ? OpenResult::kOpened : OpenResult::kNoProgram, {});
  };
}

QString OpenFailureReason(OpenResult result, const QString& detail, const LanguageCaptions& captions) {
  if (result == OpenResult::kNoProgram) {
    return detail.isEmpty() ? captions.noOpener : captions.noOpener + QStringLiteral(" (") + detail + u')';
  }
  return captions.openerFailed.arg(detail);
}

void OpenOrSay(const LinkOpener& opener, const QUrl& url, const std::string& caption, const LanguageCaptions& captions,
               QWidget* parent) {
  if (!opener || url.isEmpty()) return;
  const QPointer<QWidget> owner(parent);
  // Tells "no parent was given" from "the parent is gone", since the pointer is null in both
  // cases.
  const bool owned = parent != nullptr;
  opener(url, [url, caption, captions, owner, owned](OpenResult result, const QString& detail) {
    if (result == OpenResult::kOpened) return;
    const QString shown = url.toDisplayString();
    const QString reason = OpenFailureReason(result, detail, captions);
    platform::OutputDebugString("the desktop could not open " + shown.toStdString() + ": " + reason.toStdString());
    if (owned && owner.isNull()) return;  // the window has closed meanwhile
    auto* box = new QMessageBox(QMessageBox::Warning, QString::fromStdString(caption), captions.openFailed.arg(shown),
                                QMessageBox::Ok, owner.data());
    box->setObjectName(QStringLiteral("OpenFailedBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Keeps markup in the address from being rendered as rich text.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(captions.openFailedReason.arg(reason));
    QPushButton* copy = box->addButton(captions.copyLink, QMessageBox::ActionRole);
    copy->setObjectName(QStringLiteral("CopyLinkButton"));
    QObject::connect(copy, &QPushButton::clicked, box, [shown] { QGuiApplication::clipboard()->setText(shown); });
    // Qt finds no escape button by itself among an Ok and an action button, and Esc would then do
    // nothing.
    box->setEscapeButton(QMessageBox::Ok);
    // Returns at once; the box deletes itself when closed.
    box->open();
  });
}

}  // namespace quorvel
