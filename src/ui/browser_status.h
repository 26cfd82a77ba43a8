// The Browser page's status line: whether the program is still searching,
// found nothing, or how many service types and instances of the picked type
// it lists, what a limit leaves out, and the back-end in use.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "browse/worker_limits.h"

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
  int types = 0;              // listed
  int typesShown = 0;         // of those, not hidden by the filter
  QString pickedType;         // empty: none picked
  int instances = 0;
  int instancesShown = 0;
  bool serviceAway = false;      // the system's DNS-SD service went away for now
  std::vector<LeftOut> leftOut;  // what a limit leaves out now (LeftOutNow)
};

QString StatusText(const BrowserFacts& facts, const LanguageCaptions& captions);

}  // namespace quorvel
