// What a screen reader learns of a combo box that has a name of its own
// (the Setup page's lists, named by their labels): that name, its value and
// its list. The toolkit's own interface names a combo box by its value on
// Linux ("MS Shell Dlg 2"), leaving the label to a relation some readers skip.
#pragma once

namespace quorvel {

// Installs the interface for every QComboBox with an accessible name; once.
void InstallNamedComboAccessible();

}  // namespace quorvel
