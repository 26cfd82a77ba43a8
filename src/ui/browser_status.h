// The status line's text: whether the program is still searching, found
// nothing and why, or how many service types and instances of the picked
// type it lists (or, on the All services page, how many instances of how
// many types), what a limit leaves out and a system service gone away; and
// what an empty list says instead of its rows.
#pragma once

#include <QString>
#include <vector>

#include "browse/worker_limits.h"
#include <cstdint>

namespace quorvel {

struct LanguageCaptions;

// How long the status line says "searching" before it says that nothing was
// found (a responder answers a repeated question only after a second, RFC
// 6762 section 6, and the questions go out at 0, 1 and 3 seconds).
inline constexpr int kNothingFoundAfterSeconds = 5;

struct BrowserFacts {
  std::uint16_t backEnd = 0;  // CurrentBackEnd: 0 none, 1 the system's library, 2 the built-in stack
  bool answered = false;      // some service type has been heard since the last start or refresh
  bool waitedLong = false;    // kNothingFoundAfterSeconds have passed since then
  QString notListening;       // why the built-in stack cannot listen; empty while it can
  bool serviceDown = false;   // the system's DNS-SD service does not answer
  int types = 0;              // listed
  int typesShown = 0;         // of those, not hidden by the filter
  QString pickedType;         // empty: none picked
  int instances = 0;
  int instancesShown = 0;
  bool instancesSeen = false;    // the picked type has listed an instance since it was picked
  bool serviceAway = false;      // the system's DNS-SD service went away for now
  std::vector<LeftOut> leftOut;  // what a limit leaves out now (LeftOutNow)
};

// The Browser page's status.
QString StatusText(const BrowserFacts& facts, const LanguageCaptions& captions);
// The same without the count of types while a type is picked, for a status
// line too narrow for the whole (the list shows the types).
QString ShortStatusText(const BrowserFacts& facts, const LanguageCaptions& captions);

// The All services page's status: the counts of its rows (`shown` of them
// while a search hides some) and their types, or the search's state as above.
QString AllServicesStatusText(const BrowserFacts& facts, int rows, int shown, int types,
                              const LanguageCaptions& captions);

// The back-end in use, in words (the status line's tooltip).
QString BackEndText(const BrowserFacts& facts, const LanguageCaptions& captions);

// Why nothing is listed while no service type is: searching, nothing found,
// not listening, the service not answering, no back-end.
QString NothingListedText(const BrowserFacts& facts, const LanguageCaptions& captions);

// What the instance list says while it holds no row: no type picked, still
// searching, or no instance of the type left.
QString NoInstancesText(const BrowserFacts& facts, const LanguageCaptions& captions);

// What a list says instead of its rows: nothing while it shows some; that
// nothing matches `filterText` while the filter hides every row; else
// `nothingListed`.
QString EmptyListText(int shown, int listed, const QString& filterText, const QString& nothingListed,
                      const LanguageCaptions& captions);

// BrowserFacts::notListening for the reason the stack gave (empty: it listens).
QString NotListeningText(const QString& reason, const LanguageCaptions& captions);

// A status text after where the lists come from, unless it is the link's own
// (`where` empty), and what unicast DNS said last (`notice`): a narrow window
// cuts the end.
QString WithScope(const QString& where, const QString& notice, const QString& text);

}  // namespace quorvel
