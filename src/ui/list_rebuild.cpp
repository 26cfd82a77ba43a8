/*
 * Copies a worker's entries into plain rows, then builds list items from those copies. The Read
 * functions hold the worker's lock through EntriesLock for the whole loop; the Fill functions
 * touch only the list and the copies, so the lock is not held during widget work. The Fill
 * functions append and do not clear, so old rows must be removed beforehand.
 */
#include "ui/list_rebuild.h"

#include <QListWidget>

#include "browse/instance_enumerator.h"
#include "browse/service_type_browser.h"
#include "browse/service_types.h"
#include "ui/instance_copy.h"
#include "ui/instance_details.h"
#include "ui/list_rows.h"

namespace quorvel {

namespace {

// Holds a worker's lock for a whole reading; UnlockEntries clears Changed.
template <class Worker>
class EntriesLock {
 public:
  // LockEntries both takes the lock and gives the count, so the count is read exactly once, and
  // each construction is paired with one unlock, even on an early return or exception.
  explicit EntriesLock(Worker& worker) : worker_(worker), count_(worker.LockEntries()) {}
  ~EntriesLock() { worker_.UnlockEntries(); }
  EntriesLock(const EntriesLock&) = delete;
  EntriesLock& operator=(const EntriesLock&) = delete;
  int Count() const { return count_; }

 private:
  Worker& worker_;
  const int count_;
};

QString InstanceRowTip(const TFoundInstance& instance, const LanguageCaptions& captions, const QString& whereLine) {
  return HeardText(instance, captions) + whereLine;
}

}  // namespace

ServiceTypeRows ReadServiceTypes(tBJBrowse& browser) {
  ServiceTypeRows rows;
  const EntriesLock lock(browser);
  for (int i = 0; i < lock.Count(); ++i) {
    const std::string entry = browser.GetEntry(i);
    // An answer that named no service type leaves an empty entry: nothing to pick.
    if (entry.empty()) continue;
    const std::string description = ServiceTypeDescription(entry);
    // An entry "_x._tcp" described as "Demo" shows as "Demo (_x._tcp)"; without a description it
    // shows alone. Both lists grow together, so one index serves text and type.
    rows.texts.append(PeerText(description.empty() ? entry : description + " (" + entry + ")"));
    rows.types.push_back(TrimServiceType(entry));
  }
  return rows;
}

void FillServiceList(QListWidget* list, const ServiceTypeRows& rows, SortOrder order) {
  for (const int i : ListingOrder(rows.texts, order)) {
    QListWidgetItem* row =
        AppendRow(list, rows.texts[i], std::make_unique<TFoundService>(rows.types[static_cast<std::size_t>(i)]));
    row->setData(kFilterTextRole, FilterText({rows.texts[i]}));
  }
}

std::vector<std::unique_ptr<TFoundInstance>> ReadInstances(tBJEnum& enumerator) {
  std::vector<std::unique_ptr<TFoundInstance>> found;
  const EntriesLock lock(enumerator);
  for (int i = 0; i < lock.Count(); ++i) {
    InstanceEntry entry;
    const std::string name = enumerator.GetEntry(i, entry.host, entry.addresses, entry.port, entry.text);
    if (name.empty()) continue;  // not resolved yet: its row comes with a later rebuild
    // The index `i` counts the worker's entries, not `found`, which falls behind once an
    // unresolved entry is skipped.
    found.push_back(std::make_unique<TFoundInstance>(name, entry, enumerator.LastHeard(i)));
  }
  return found;
}

void FillInstanceList(QListWidget* list, std::vector<std::unique_ptr<TFoundInstance>> found, SortOrder order,
                      const LanguageCaptions& captions, const QString& whereLine) {
  QStringList names;
  for (const auto& instance : found) names.append(instance->FName);
  for (const int i : ListingOrder(names, order)) {
    std::unique_ptr<TFoundInstance>& instance = found[static_cast<std::size_t>(i)];
    QStringList findBy{instance->FName, instance->FHost};
    findBy.append(instance->FAddresses);
    // The tip and the filter parts must be taken before AppendRow, which moves the instance away
    // and leaves a null pointer in `found`. Each position comes up once, so no emptied slot is
    // read again.
    const QString tip = InstanceRowTip(*instance, captions, whereLine);
    QListWidgetItem* row = AppendRow(list, names[i], std::move(instance));
    row->setData(kFilterTextRole, FilterText(findBy));
    row->setToolTip(tip);
  }
}

void RetipInstanceRows(QListWidget* list, const LanguageCaptions& captions, const QString& whereLine) {
  for (int row = 0; row < list->count(); ++row) {
    // Rows that hold no TFoundInstance give null and keep their tooltip.
    if (const TFoundInstance* instance = RowItem<TFoundInstance>(list, row)) {
      list->item(row)->setToolTip(InstanceRowTip(*instance, captions, whereLine));
    }
  }
}

}  // namespace quorvel
