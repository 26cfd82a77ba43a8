// The toolkit's message box behind platform::ShowMessageBox.
#pragma once

namespace quorvel {

// Installs QMessageBox (no owner window, the given icon, a single OK button) as
// the program's message-box function. Needs a QApplication.
void InstallQtMessageBox();

}  // namespace quorvel
