// Filtering and ordering the Browser page's lists: each row carries the text
// it is found by, folded once when the row is made, so that a keystroke costs
// one search per row; the rows are listed in the order they arrived or by
// name.
#pragma once

#include <QListWidget>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace quorvel {

// The item data role holding a row's folded filter text.
inline constexpr int kFilterTextRole = Qt::UserRole + 1;

// How a list orders its rows; kept in the settings by these numbers.
enum class SortOrder : std::uint32_t { kArrival = 0, kByName = 1 };

// The text a row is found by: its parts, case-folded, one per line (so that
// a search never matches across two parts).
QString FilterText(const QStringList& parts);

// Whether a row of that filter text is shown while `typed` is in the field:
// letter case does not matter; an empty field shows every row.
bool FilterMatches(const QString& filterText, const QString& typed);

// Hides every row whose filter text lacks the typed text and shows the
// others; returns how many are shown.
int ApplyFilter(QListWidget& list, const QString& typed);

// The positions of `names` in the order their rows are listed: as they came,
// or by name (letter case aside, numbers by value, "Printer 2" before
// "Printer 10"; equal names keep their order of arrival).
std::vector<int> ListingOrder(const QStringList& names, SortOrder order);

// Names as people order them: letter case aside, numbers by value
// ("Printer 2" before "Printer 10"); below 0, 0 or above 0.
int CompareNames(QStringView a, QStringView b);

}  // namespace quorvel
