/*
 * Builds one complete set of user-interface strings, in German or English, with the window caption
 * worked out from the product name and the back-end. CaptionsFor picks one of two builders that
 * take the same arguments and return a brace-initialised LanguageCaptions. The strings carry no
 * field names: their place in the list decides which field they fill, so the struct's order of
 * declaration governs both lists. Nothing is kept between calls, so another language or back-end
 * takes a new call.
 */
#include "ui/language_captions.h"

#include "startup/dns_sd.h"

namespace quorvel {

namespace {

// Umlauts and the one-character "…" stand directly in the literals, so the source must be saved
// and compiled as UTF-8 or the captions come out garbled. The spaces at both ends of the group-box
// titles are part of the text.
LanguageCaptions German(const QString& productName, uint16_t backEnd) {
  // The first string fills windowCaption, the second presentationGroupBox, and so on. The fields
  // are all QString, so a string added, dropped or swapped here still compiles and silently moves
  // text to other fields. The two equal "%1 von %2" entries fill two fields, shownOfTotal and
  // instancesOfType, so neither may go as a duplicate.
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
      QStringLiteral("Filtern…"),
      QStringLiteral("Name, Typ oder Host eingeben; Esc leert das Feld"),
      QStringLiteral("Kein DNS-SD-Back-End: es wird nicht gesucht"),
      QStringLiteral("Suche…"),
      QStringLiteral("Nach %1 Sekunden nichts gefunden"),
      QStringLiteral("%1 Diensttyp"),
      QStringLiteral("%1 Diensttypen"),
      QStringLiteral("%1 Instanz"),
      QStringLiteral("%1 Instanzen"),
      QStringLiteral("%1 von %2"),
      QStringLiteral("%1 von %2"),
      QStringLiteral("DNS-SD-Dienst des Systems"),
      QStringLiteral("eingebauter mDNS-Stack"),
      QStringLiteral("Aktualisieren"),
      QStringLiteral("Das Netz erneut fragen (F5)"),
      QStringLiteral("Adresse kopieren"),
      QStringLiteral("Host:Port kopieren"),
      QStringLiteral("Details kopieren"),
      QStringLiteral("Als JSON kopieren"),
      QStringLiteral("Öffnen"),
      QStringLiteral("Nach Eintreffen sortiert"),
      QStringLiteral("Nach Namen sortiert"),
      QStringLiteral("%1 konnte nicht geöffnet werden."),
      QStringLiteral("%1 auf %2 (%3)"),
      QStringLiteral("zuletzt gehört %1"),
      QStringLiteral("Webseite: %1"),
      QStringLiteral("E-Mail an %1"),
      QStringLiteral("Spenden über PayPal"),
      QStringLiteral("%1 Diensttypen nicht gelistet (höchstens %2)"),
      QStringLiteral("%1 Instanzen nicht gelistet (höchstens %2 je Diensttyp)"),
      QStringLiteral("%1 Adressen nicht gelistet (höchstens %2 je Instanz)"),
      QStringLiteral("%1 Anfragen warten auf den DNS-SD-Dienst"),
      QStringLiteral("Das System verweigerte einen Thread oder Deskriptor: es wird nicht gesucht"),
      QStringLiteral("avahi-daemon ist weg; die Suche geht weiter, sobald er zurück ist"),
  };
}

// Singular and plural are separate strings, such as typesOne and typesMany. The numbered markers
// let a translation place its values in another order, but the numbers must keep their meaning:
// with 3 and 12, "%1 of %2" reads "3 of 12".
LanguageCaptions English(const QString& productName, uint16_t backEnd) {
  // The parentheses around the choice are needed because + binds tighter than == and ?:. Each
  // suffix brings its own leading space: "Demo" with kPlatformLibrary gives "Demo using Apple
  // Bonjour". Where a long text is split over two literals, the compiler joins them with nothing
  // between, so the space before the break must stay.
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
      QStringLiteral("Filter…"),
      QStringLiteral("Type a name, type or host; Esc empties the field"),
      QStringLiteral("No DNS-SD back-end: nothing is searched"),
      QStringLiteral("Searching…"),
      QStringLiteral("Nothing found after %1 seconds"),
      QStringLiteral("%1 service type"),
      QStringLiteral("%1 service types"),
      QStringLiteral("%1 instance"),
      QStringLiteral("%1 instances"),
      QStringLiteral("%1 of %2"),
      QStringLiteral("%1 of %2"),
      QStringLiteral("system DNS-SD service"),
      QStringLiteral("built-in mDNS stack"),
      QStringLiteral("Refresh"),
      QStringLiteral("Ask the network again (F5)"),
      QStringLiteral("Copy address"),
      QStringLiteral("Copy host:port"),
      QStringLiteral("Copy details"),
      QStringLiteral("Copy as JSON"),
      QStringLiteral("Open"),
      QStringLiteral("Sorted by arrival"),
      QStringLiteral("Sorted by name"),
      QStringLiteral("%1 could not be opened."),
      QStringLiteral("%1 on %2 (%3)"),
      QStringLiteral("last heard %1"),
      QStringLiteral("Web site: %1"),
      QStringLiteral("Mail to %1"),
      QStringLiteral("Donate by PayPal"),
      QStringLiteral("%1 service types not listed (at most %2)"),
      QStringLiteral("%1 instances not listed (at most %2 of a type)"),
      QStringLiteral("%1 addresses not listed (at most %2 of an instance)"),
      QStringLiteral("%1 questions wait for the DNS-SD service"),
      QStringLiteral("The system refused a thread or descriptor: nothing is searched"),
      QStringLiteral("avahi-daemon went away; browsing resumes when it is back"),
  };
}

}  // namespace

// No argument is checked: any back-end value other than kPlatformLibrary gets the mDNS wording,
// and an empty product name leaves a caption that starts with a space.
LanguageCaptions CaptionsFor(bool german, const QString& productName, uint16_t backEnd) {
  return german ? German(productName, backEnd) : English(productName, backEnd);
}

}  // namespace quorvel
