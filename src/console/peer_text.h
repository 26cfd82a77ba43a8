// Text that a peer sent (type, instance and host names, TXT strings) made
// safe to show: the console and the window both print it through these, so
// nothing a peer sends can steer a terminal or a widget. No toolkit here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// Valid UTF-8 stays; control characters (C0, DEL, C1), bidirectional
// controls and line separators, and every byte of malformed UTF-8 become \xNN.
std::string EscapeForTerminal(std::string_view text);

// The character strings of a resolved instance's TXT record (its bytes as
// the resolve gave them), each as its bytes, in record order. The record of
// a single zero byte holds none (RFC 6763 section 6.1); an empty string
// anywhere else is kept, and a length past the end gives the bytes that remain.
std::vector<std::string> TxtStrings(std::string_view record);

// One TXT string's bytes as UTF-8 text to show: the string as it is when it
// is valid UTF-8, else one ISO-8859-1 character per byte. Control characters
// are escaped as EscapeForTerminal does; a control byte of a string that is
// not UTF-8 shows as that byte's \xNN.
std::string TxtStringForDisplay(std::string_view bytes);

}  // namespace quorvel
