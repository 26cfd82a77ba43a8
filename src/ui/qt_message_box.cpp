/*
 * Shows the platform layer's message boxes with QMessageBox, once InstallQtMessageBox has handed
 * ShowQtMessageBox to that layer.
 */
#include "ui/qt_message_box.h"

#include <QMessageBox>
#include <QString>

#include "platform/message_box.h"

namespace quorvel {

namespace {

QMessageBox::Icon QtIcon(platform::MessageBoxIcon icon) {
  switch (icon) {
    case platform::MessageBoxIcon::Warning: return QMessageBox::Warning;
    case platform::MessageBoxIcon::Error: return QMessageBox::Critical;
    case platform::MessageBoxIcon::Information: break;
  }
  return QMessageBox::Information;
}

platform::MessageBoxResult ShowQtMessageBox(const std::string& caption, const std::string& text,
                                            platform::MessageBoxIcon icon) {
  QMessageBox box(QtIcon(icon), QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok);
  // Runs a nested event loop until the box closes, so timers and posted events are still handled
  // meanwhile and callers must expect their objects to change.
  box.exec();
  return platform::MessageBoxResult::Ok;
}

}  // namespace

void InstallQtMessageBox() { platform::SetMessageBoxFunction(ShowQtMessageBox); }

}  // namespace quorvel
