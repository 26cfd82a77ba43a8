// Typing into the All services page's search at 1,000 instances across 20
// service types: each keystroke's filtering, sorting, layout and painting of
// the shown table (offscreen). Prints figures; the aim is under 16 ms a key.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QLineEdit>
#include <QString>
#include <QTableView>
#include <chrono>
#include <string>
#include <vector>

#include "ui/all_services_model.h"
#include "ui/all_services_page.h"
#include "ui/instance_details.h"

namespace {

constexpr int kTypes = 20;
constexpr int kPerType = 50;

quorvel::AllServicesPage& FilledPage() {
  static quorvel::AllServicesPage* page = [] {
    auto* made = new quorvel::AllServicesPage;
    made->resize(1280, 1000);
    made->show();
    for (int t = 0; t < kTypes; ++t) {
      const std::string type = "_svc" + std::to_string(t) + "._tcp";
      std::vector<quorvel::AllServicesModel::Row> rows;
      for (int i = 0; i < kPerType; ++i) {
        quorvel::InstanceEntry entry;
        entry.host = "host-" + std::to_string(t) + "-" + std::to_string(i) + ".local";
        entry.port = static_cast<std::uint16_t>(1000 + i);
        entry.addresses.push_back({"10." + std::to_string(t) + ".0." + std::to_string(i), 2});
        entry.addresses.push_back({"fe80:0:0:0:0:0:0:" + std::to_string(i + 1), 2});
        entry.text = std::string("\x09txtvers=1\x0cmodel=Acme ") + std::to_string(i % 7);
        const std::string name = (i % 3 == 0   ? "Office Printer "
                                  : i % 3 == 1 ? "Living Room Speaker "
                                               : "NAS ") +
                                 std::to_string(t * kPerType + i);
        rows.push_back(quorvel::AllServicesModel::MakeRow(
            type, QString::fromStdString(type) + QStringLiteral(" — Service ") + QString::number(t),
            quorvel::TFoundInstance(name, entry, std::chrono::system_clock::now())));
      }
      made->Model()->SetTypeRows(type, std::move(rows));
    }
    QApplication::processEvents();
    return made;
  }();
  return *page;
}

// Types "office printer 4" key by key, then deletes it key by key; each
// iteration is one key with the table redrawn.
void SearchAKeyAtATime(benchmark::State& state) {
  quorvel::AllServicesPage& page = FilledPage();
  if (state.range(0) >= 0) page.Table()->sortByColumn(static_cast<int>(state.range(0)), Qt::AscendingOrder);
  const QString typed = QStringLiteral("office printer 4");
  std::vector<QString> keys;
  for (int i = 1; i <= typed.size(); ++i) keys.push_back(typed.left(i));
  for (int i = typed.size() - 1; i >= 0; --i) keys.push_back(typed.left(i));
  std::size_t next = 0;
  for (auto _ : state) {
    page.Search()->setText(keys[next++ % keys.size()]);
    if (state.range(1) != 0) page.Table()->viewport()->repaint();
    QApplication::processEvents();
  }
  state.counters["rows"] = page.Rows();
  state.counters["shown_at_end"] = page.ShownRows();
}
// Arguments: the column ordered by (-1: arrival), and whether the key's
// painting is counted (1) or only the filtering and layout (0).
BENCHMARK(SearchAKeyAtATime)->Args({-1, 0})->Args({-1, 1})->Args({0, 1})->Args({3, 1})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
