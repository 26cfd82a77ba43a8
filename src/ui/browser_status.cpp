#include "ui/browser_status.h"

#include <QStringList>

#include "startup/dns_sd.h"
#include "ui/language_captions.h"

namespace quorvel {

namespace {

const QString kSeparator = QStringLiteral(" · ");

// "3 service types", or "2 of 3 service types" while a filter hides some.
QString Count(int shown, int all, const QString& one, const QString& many, const LanguageCaptions& captions) {
  const QString counted = (all == 1 ? one : many).arg(all);
  if (shown == all) return counted;
  return captions.shownOfTotal.arg(shown).arg(counted);
}

// Nothing a limit leaves out goes unsaid: which limit, and how many.
QString LeftOutText(const LeftOut& left, const LanguageCaptions& captions) {
  const auto count = static_cast<qulonglong>(left.count);
  switch (left.limit) {
    case WorkerLimit::kServiceTypes:
      return captions.leftOutTypes.arg(count).arg(static_cast<qulonglong>(kMaxServiceTypes));
    case WorkerLimit::kInstancesPerType:
      return captions.leftOutInstances.arg(count).arg(static_cast<qulonglong>(kMaxInstancesPerType));
    case WorkerLimit::kAddressesPerInstance:
      return captions.leftOutAddresses.arg(count).arg(static_cast<qulonglong>(kMaxAddressesPerInstance));
    case WorkerLimit::kOperations:
      return captions.leftOutWaiting.arg(count);
    case WorkerLimit::kThreads:
    case WorkerLimit::kDescriptors:
      return captions.leftOutRefused;
  }
  return {};
}

}  // namespace

QString StatusText(const BrowserFacts& facts, const LanguageCaptions& captions) {
  if (facts.backEnd == kNoBackEnd) return captions.statusNoBackEnd;
  QStringList parts;
  if (facts.answered || facts.types > 0) {
    parts << Count(facts.typesShown, facts.types, captions.typesOne, captions.typesMany, captions);
    if (!facts.pickedType.isEmpty()) {
      const QString instances =
          Count(facts.instancesShown, facts.instances, captions.instancesOne, captions.instancesMany, captions);
      parts << captions.instancesOfType.arg(instances, facts.pickedType);
    }
  } else if (facts.waitedLong) {
    parts << captions.statusNothingFound.arg(kNothingFoundAfterSeconds);
  } else {
    parts << captions.statusSearching;
  }
  if (facts.serviceAway) parts << captions.serviceAway;
  for (const LeftOut& left : facts.leftOut) parts << LeftOutText(left, captions);
  parts << (facts.backEnd == kPlatformLibrary ? captions.backEndPlatform : captions.backEndBuiltIn);
  return parts.join(kSeparator);
}

}  // namespace quorvel
