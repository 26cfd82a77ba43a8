// The lists' rebuilds: a worker's entries read under its lock, and written
// into a list's rows in the order the user picked, each row with the text
// its filter matches (and an instance row with a tooltip of when it was last
// heard of and where).
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "ui/list_filter.h"

class QListWidget;

namespace quorvel {

class tBJBrowse;
class tBJEnum;
class TFoundInstance;
struct LanguageCaptions;

// The item of one service-type row: the type as the enumerator is started with it.
class TFoundService {
 public:
  explicit TFoundService(std::string Name) : FName(std::move(Name)) {}
  const std::string FName;
};

// The service types a browser lists, each as its row shows it and as the
// enumerator is started with it.
struct ServiceTypeRows {
  QStringList texts;
  std::vector<std::string> types;
};

// The browser's types; an answer that named none leaves no row.
ServiceTypeRows ReadServiceTypes(tBJBrowse& browser);
// Appends the types' rows in `order`.
void FillServiceList(QListWidget* list, const ServiceTypeRows& rows, SortOrder order);

// The enumerator's resolved instances, in the order it keeps them.
std::vector<std::unique_ptr<TFoundInstance>> ReadInstances(tBJEnum& enumerator);
// Appends the instances' rows in `order`; the rows own the instances.
// `whereLine` is where the lists come from, as a tooltip's last line.
void FillInstanceList(QListWidget* list, std::vector<std::unique_ptr<TFoundInstance>> found, SortOrder order,
                      const LanguageCaptions& captions, const QString& whereLine);
// The instance rows' tooltips written anew (another language).
void RetipInstanceRows(QListWidget* list, const LanguageCaptions& captions, const QString& whereLine);

}  // namespace quorvel
