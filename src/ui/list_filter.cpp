#include "ui/list_filter.h"

#include <algorithm>
#include <numeric>

namespace quorvel {

QString FilterText(const QStringList& parts) { return parts.join(u'\n').toCaseFolded(); }

bool FilterMatches(const QString& filterText, const QString& typed) {
  return typed.isEmpty() || filterText.contains(typed.toCaseFolded());
}

int ApplyFilter(QListWidget& list, const QString& typed) {
  const QString needle = typed.toCaseFolded();
  int shown = 0;
  for (int row = 0; row < list.count(); ++row) {
    QListWidgetItem* item = list.item(row);
    const bool hide = !needle.isEmpty() && !item->data(kFilterTextRole).toString().contains(needle);
    // Only a change costs the view anything.
    if (item->isHidden() != hide) item->setHidden(hide);
    if (!hide) ++shown;
  }
  return shown;
}

namespace {

// The run of digits or of other characters that starts at `from`.
QStringView Run(QStringView text, qsizetype from) {
  const bool digits = text[from].isDigit();
  qsizetype end = from;
  while (end < text.size() && text[end].isDigit() == digits) ++end;
  return text.mid(from, end - from);
}

}  // namespace

// Digit runs by value, other runs letter case aside. QCollator's numeric
// mode is not there with every collation back-end Qt may be built with.
int CompareNames(QStringView a, QStringView b) {
  qsizetype i = 0;
  qsizetype j = 0;
  while (i < a.size() && j < b.size()) {
    const QStringView x = Run(a, i);
    const QStringView y = Run(b, j);
    int result = 0;
    if (x[0].isDigit() && y[0].isDigit()) {
      const auto unpadded = [](QStringView run) {
        qsizetype zeros = 0;
        while (zeros + 1 < run.size() && run[zeros] == u'0') ++zeros;
        return run.mid(zeros);
      };
      const QStringView u = unpadded(x);
      const QStringView v = unpadded(y);
      result = u.size() != v.size() ? (u.size() < v.size() ? -1 : 1) : u.compare(v);
    } else {
      result = x.compare(y, Qt::CaseInsensitive);
    }
    if (result != 0) return result;
    i += x.size();
    j += y.size();
  }
  return (a.size() - i > 0) - (b.size() - j > 0);
}

std::vector<int> ListingOrder(const QStringList& names, SortOrder order) {
  std::vector<int> positions(static_cast<std::size_t>(names.size()));
  std::iota(positions.begin(), positions.end(), 0);
  if (order != SortOrder::kByName) return positions;
  std::stable_sort(positions.begin(), positions.end(),
                   [&](int a, int b) { return CompareNames(names[a], names[b]) < 0; });
  return positions;
}

}  // namespace quorvel
