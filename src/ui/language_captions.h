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

  // The Browser page beyond its three boxes: filter fields, the status line
  // and its Refresh button, the lists' menus, and what it says on failure.
  QString filterPlaceholder;
  QString filterTip;
  QString statusNoBackEnd;
  QString statusSearching;
  QString statusNothingFound;  // %1: seconds
  QString typesOne;            // %1: a count
  QString typesMany;
  QString instancesOne;
  QString instancesMany;
  QString shownOfTotal;     // %1 shown, %2 in all
  QString instancesOfType;  // %1: the counted instances, %2: the type
  QString backEndPlatform;
  QString backEndBuiltIn;
  QString refreshButton;
  QString refreshTip;
  QString copyAddress;
  QString copyHostPort;
  QString copyDetails;
  QString copyJson;
  QString openInstance;
  QString sortByArrival;
  QString sortByName;
  QString openFailed;  // %1: the address that could not be opened
  QString heardOn;     // %1 address, %2 interface, %3 family
  QString lastHeard;   // %1: date and time
  // The About page's links, in short.
  QString webSiteTip;  // %1: the web address
  QString mailTip;     // %1: the mail address
  QString donationTip;

  // What a screen reader calls the controls, and the lists' empty states.
  QString servicesListName;
  QString instancesListName;
  QString detailsName;
  QString servicesFilterName;
  QString instancesFilterName;
  QString clearFilter;
  QString statusNoInterface;   // the built-in stack has no interface to listen on
  QString statusNotListening;  // %1: why the built-in stack cannot listen
  QString statusServiceDown;
  QString noTypePicked;
  QString noInstanceLeft;  // %1: the type
  QString instanceLeft;    // %1: the instance, %2: the time
  QString nothingMatches;  // %1: what was typed

  // The All services page.
  QString allServicesTab;
  QString allServicesTableName;
  QString searchAllName;
  QString searchAllPlaceholder;
  QString columnName;
  QString columnType;
  QString columnHost;
  QString columnAddresses;
  QString columnPort;
  QString columnInterface;
  QString columnLastHeard;
  QString instancesInTypes;  // %1: the counted instances, %2: the counted types

  // The box of a link the desktop could not open.
  QString openFailedReason;  // %1: the reason
  QString copyLink;
  QString noOpener;      // the desktop has no program for the link
  QString openerFailed;  // %1: the opener's exit status

  // What a limit leaves out now (the status line), and a service gone away.
  QString leftOutTypes;      // %1: how many, %2: the limit
  QString leftOutInstances;  // %1: how many, %2: the limit
  QString leftOutAddresses;  // %1: how many, %2: the limit
  QString leftOutWaiting;    // %1: how many
  QString leftOutRefused;
  QString serviceAway;
};

// `backEnd` is the back-end in use (CurrentBackEnd): 1 names the platform
// library in the window caption, anything else the built-in stack.
LanguageCaptions CaptionsFor(bool german, const QString& productName, uint16_t backEnd);

}  // namespace quorvel
