#include "ui/language_captions.h"

#include "startup/dns_sd.h"

namespace quorvel {

namespace {

LanguageCaptions German(const QString& productName, uint16_t backEnd) {
  return {
      productName + (backEnd == kPlatformLibrary ? QStringLiteral(" über Apple Bonjour")
                                                 : QStringLiteral(" über minimal-mDNS")),
      QStringLiteral(" Darstellung "),
      QStringLiteral("ausgewählte Sprache:"),
      // The missing "e" is the program's own spelling.
      QStringLiteral("ausgwählter Style:"),
      QStringLiteral("ausgewählter Font:"),
      QStringLiteral("Browser"),
      QStringLiteral("Über"),
      QStringLiteral("Konfiguration"),
      QStringLiteral(" Dienste "),
      QStringLiteral(" Dienste-Instanzen "),
      QStringLiteral(" Instanz-Info "),
      QStringLiteral("Kostenlos nutzbar, auf eigene Verantwortung."),
      QStringLiteral("Das Programm darf unverändert und unentgeltlich weitergegeben werden."),
      QStringLiteral("Apple, Bonjour, das Bonjour Logo, und das Bonjour Symbol sind Warenzeichen von Apple "
                     "Computer, Inc."),
      QStringLiteral("Wenn Ihnen das Programm nützt, können Sie seine Weiterentwicklung und die unserer "
                     "anderen kleinen Werkzeuge mit einer Spende an das PayPal-Konto unten unterstützen."),
  };
}

LanguageCaptions English(const QString& productName, uint16_t backEnd) {
  return {
      productName + (backEnd == kPlatformLibrary ? QStringLiteral(" using Apple Bonjour")
                                                 : QStringLiteral(" using lightweight mDNS")),
      QStringLiteral(" Presentation "),
      QStringLiteral("selected language:"),
      QStringLiteral("selected style:"),
      QStringLiteral("selected font:"),
      QStringLiteral("Browser"),
      QStringLiteral("About"),
      QStringLiteral("Setup"),
      QStringLiteral(" Services "),
      QStringLiteral(" Service-Instances "),
      QStringLiteral(" Instance-Info "),
      QStringLiteral("Free to use, at your own risk."),
      QStringLiteral("You may pass the program on to others, unchanged and free of charge."),
      QStringLiteral("Apple, Bonjour, the Bonjour logo, and the Bonjour symbol are trademarks of Apple "
                     "Computer, Inc."),
      QStringLiteral("If you find the program useful, you can support its further development and that of "
                     "our other small utilities with a donation to the PayPal account below."),
  };
}

}  // namespace

LanguageCaptions CaptionsFor(bool german, const QString& productName, uint16_t backEnd) {
  return german ? German(productName, backEnd) : English(productName, backEnd);
}

}  // namespace quorvel
