// Every caption that depends on the language, in German and English.
#pragma once

#include <QString>
#include <cstdint>

namespace quorvel {

struct LanguageCaptions {
  QString windowCaption;
  QString presentationGroupBox;
  QString languageLabel;
  QString styleLabel;
  QString fontLabel;
  QString browseTabSheet;
  QString aboutTabSheet;
  QString setupTabSheet;
  QString groupBox1;
  QString groupBox2;
  QString groupBox3;
  QString about1;  // terms of use
  QString about2;  // passing the program on
  QString about3;  // the trademark notice
  QString about4;  // the invitation to donate
};

// `backEnd` is the back-end in use (CurrentBackEnd): 1 names the platform
// library in the window caption, anything else the built-in stack.
LanguageCaptions CaptionsFor(bool german, const QString& productName, uint16_t backEnd);

}  // namespace quorvel
