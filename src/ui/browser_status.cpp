/*
 * Turns the browser's facts into the sentences for the status line, its tooltip and the empty
 * lists. The functions keep no state: each builds its text anew from the facts, counts and
 * captions passed in. NothingListedText ranks the reasons why nothing is listed, and the status
 * functions of both pages fall back on it when they have nothing to count. Their texts pass
 * through WithNotices, which adds the service gone away and the limits after the main part.
 */
#include "ui/browser_status.h"

#include <QStringList>

#include "mdnsbackend/stack_failure.h"
#include "startup/dns_sd.h"
#include "ui/language_captions.h"

namespace quorvel {

namespace {

const QString kSeparator = QStringLiteral(" · ");

// "3 service types", or "2 of 3 service types" while a filter hides some.
QString Count(int shown, int all, const QString& one, const QString& many, const LanguageCaptions& captions) {
  // The wording follows the total, not the shown number: 1 of 3 takes the plural, and so does a
  // total of 0. For shown 2 and all 3, `counted` holds the 3, and shownOfTotal then takes the 2
  // first and that text second.
  const QString counted = (all == 1 ? one : many).arg(all);
  if (shown == all) return counted;
  return captions.shownOfTotal.arg(shown).arg(counted);
}

}  // namespace

QString NothingListedText(const BrowserFacts& facts, const LanguageCaptions& captions) {
  // The first reason that holds wins, so the order matters: the time waited is looked at only when
  // no back-end, listening or service trouble explains the empty list.
  if (facts.backEnd == kNoBackEnd) return captions.statusNoBackEnd;
  if (!facts.notListening.isEmpty()) return facts.notListening;
  if (facts.serviceDown) return captions.statusServiceDown;
  if (facts.waitedLong) return captions.statusNothingFound.arg(kNothingFoundAfterSeconds);
  return captions.statusSearching;
}

namespace {

// What the status line says of the picked type's instances.
QString InstancesPart(const BrowserFacts& facts, const LanguageCaptions& captions) {
  // Zero instances alone is not enough: before the first one is seen, the line goes on below and
  // counts 0.
  if (facts.instances == 0 && facts.instancesSeen) return captions.noInstanceLeft.arg(facts.pickedType);
  const QString instances =
      Count(facts.instancesShown, facts.instances, captions.instancesOne, captions.instancesMany, captions);
  // Both texts go in with one arg call, so a "%1" inside the type's name is not taken for a place
  // marker.
  return captions.instancesOfType.arg(instances, facts.pickedType);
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
    case WorkerLimit::kOperations: return captions.leftOutWaiting.arg(count);
    case WorkerLimit::kThreads:
    // These two share one text, which takes no count.
    case WorkerLimit::kDescriptors: return captions.leftOutRefused;
  }
  return {};
}

// The line's first part, then a service gone away and what limits leave out.
QString WithNotices(const QString& first, const BrowserFacts& facts, const LanguageCaptions& captions) {
  // `first` alone gives a line without a separator; each notice after it brings its own.
  QStringList parts{first};
  if (facts.serviceAway) parts << captions.serviceAway;
  for (const LeftOut& left : facts.leftOut) parts << LeftOutText(left, captions);
  return parts.join(kSeparator);
}

}  // namespace

QString StatusText(const BrowserFacts& facts, const LanguageCaptions& captions) {
  // A listed type is enough even while `answered` is false. Once answered, a list of 0 types is
  // counted as such and no search state is given.
  if (!(facts.answered || facts.types > 0)) return WithNotices(NothingListedText(facts, captions), facts, captions);
  QStringList parts;
  parts << Count(facts.typesShown, facts.types, captions.typesOne, captions.typesMany, captions);
  if (!facts.pickedType.isEmpty()) parts << InstancesPart(facts, captions);
  return WithNotices(parts.join(kSeparator), facts, captions);
}

QString ShortStatusText(const BrowserFacts& facts, const LanguageCaptions& captions) {
  // Without a count or a picked type there is nothing to shorten, so the full text serves.
  if (!(facts.answered || facts.types > 0) || facts.pickedType.isEmpty()) return StatusText(facts, captions);
  return WithNotices(InstancesPart(facts, captions), facts, captions);
}

QString AllServicesStatusText(const BrowserFacts& facts, int rows, int shown, int types,
                              const LanguageCaptions& captions) {
  // The test is on `rows`, not `shown`: a search that hides all 4 rows still reads as 0 of 4.
  if (rows == 0) return WithNotices(NothingListedText(facts, captions), facts, captions);
  const QString instances = Count(shown, rows, captions.instancesOne, captions.instancesMany, captions);
  return WithNotices(
      captions.instancesInTypes.arg(instances, (types == 1 ? captions.typesOne : captions.typesMany).arg(types)), facts,
      captions);
}

QString BackEndText(const BrowserFacts& facts, const LanguageCaptions& captions) {
  if (facts.backEnd == kNoBackEnd) return captions.statusNoBackEnd;
  // Any value but none and the platform's library reads as built-in.
  return facts.backEnd == kPlatformLibrary ? captions.backEndPlatform : captions.backEndBuiltIn;
}

QString NoInstancesText(const BrowserFacts& facts, const LanguageCaptions& captions) {
  if (facts.pickedType.isEmpty()) return facts.types > 0 ? captions.noTypePicked : NothingListedText(facts, captions);
  // `instances` is not looked at, since the text is meant for a list without rows; `instancesSeen`
  // alone tells "none left" from "none yet".
  if (facts.instancesSeen) return captions.noInstanceLeft.arg(facts.pickedType);
  return captions.statusSearching;
}

QString EmptyListText(int shown, int listed, const QString& filterText, const QString& nothingListed,
                      const LanguageCaptions& captions) {
  if (shown > 0) return QString();
  // With 0 of 4 shown the filter is named; with nothing listed the caller's reason stands, even if
  // a filter is set.
  return listed > 0 ? captions.nothingMatches.arg(filterText) : nothingListed;
}

QString NotListeningText(const QString& reason, const LanguageCaptions& captions) {
  if (reason.isEmpty()) return QString();
  // This one reason is recognised by its text and has a caption of its own; others are quoted
  // inside the general caption.
  return reason == QLatin1String(kNoMulticastInterface) ? captions.statusNoInterface
                                                        : captions.statusNotListening.arg(reason);
}

QString WithScope(const QString& where, const QString& notice, const QString& text) {
  // Empty parts are left out so that no separator stands beside nothing; `text` is added without
  // that test.
  QStringList parts;
  if (!where.isEmpty()) parts.append(where);
  if (!notice.isEmpty()) parts.append(notice);
  parts.append(text);
  return parts.join(kSeparator);
}

}  // namespace quorvel
