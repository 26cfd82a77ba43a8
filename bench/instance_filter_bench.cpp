// The main window with 2,000 instances of one type (the most one type keeps),
// against the scripted back-end, offscreen: one keystroke in the instance
// list's filter field as a user types a name and then empties the field with
// Esc, each with the filtering, the status line, and the layout and painting
// of the list that follow. Its window listens on a local socket, so it runs
// only through instance_filter.sh (netns).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "browse/worker_limits.h"
#include "console/quit_message.h"
#include "fake_backend.h"
#include "platform/file_limit.h"
#include "ui/main_window.h"

namespace {

using quorvel::testing::FakeBackEnd;
using quorvel::testing::FakeOp;
using quorvel::testing::OpKind;

constexpr int kInstances = static_cast<int>(quorvel::kMaxInstancesPerType);
constexpr int kHangGuardMs = 300000;
// What the user types: it narrows 2,000 rows to 1 one key at a time.
const QString kTyped = QStringLiteral("printer 1999");

void ScriptTheNetwork(FakeBackEnd& fake) {
  fake.OnStart([&fake](FakeOp& op) {
    if (op.kind == OpKind::kQuery && op.rrtype == 12) {
      fake.RecordReply(&op, 12, quorvel::testing::WireName("_ipp._tcp.local"));
    } else if (op.kind == OpKind::kBrowse) {
      for (int i = 0; i < kInstances; ++i) {
        fake.BrowseReply(&op, quorvel::kDNSServiceFlagsAdd, "Printer " + std::to_string(i), "_ipp._tcp.", "local.");
      }
    } else if (op.kind == OpKind::kResolve) {
      const std::string txt = "\x09txtvers=1\x0Drp=printers/x";
      fake.ResolveReply(&op, op.name.substr(op.name.find(' ') + 1) + "-host.local.", 0x02, 0x77,
                        std::vector<std::uint8_t>(txt.begin(), txt.end()));
    } else if (op.kind == OpKind::kQuery && op.rrtype == 1) {
      const auto n = static_cast<std::uint8_t>(std::hash<std::string>{}(op.name));
      fake.RecordReply(&op, 1, {10, 0, 2, n});
    }
  });
}

struct Window {
  std::unique_ptr<quorvel::TQuorvelForm> form;
  QListWidget* instances = nullptr;
  QLineEdit* filter = nullptr;
};
Window* window = nullptr;

void FilterKeystroke(benchmark::State& state) {
  qsizetype at = 0;
  for (auto _ : state) {
    if (at == kTyped.size()) {
      QTest::keyClick(window->filter, Qt::Key_Escape);  // every row comes back: the dearest key
      at = 0;
    } else {
      QTest::keyClick(window->filter, kTyped[at++].toLatin1());
    }
    QCoreApplication::processEvents();  // the list's delayed layout
    window->instances->viewport()->repaint();
  }
  state.counters["rows"] = static_cast<double>(window->instances->count());
}
BENCHMARK(FilterKeystroke)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  quorvel::platform::RaiseFileLimit();  // a resolver and its operations per instance
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-filter-bench-XXXXXX").string();
  const std::string folder = mkdtemp(pattern.data());
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  int code = 0;
  {
    QApplication application(argc, argv);
    ScriptTheNetwork(FakeBackEnd::Install());
    quorvel::RegisterQuitMessage("Quorvel");
    Window shown;
    shown.form = std::make_unique<quorvel::TQuorvelForm>();
    shown.form->show();
    shown.instances = shown.form->findChild<QListWidget*>("InstanceListBox");
    shown.filter = shown.form->findChild<QLineEdit*>("InstancesFilter");
    if (!QTest::qWaitFor([&] { return shown.instances->count() == kInstances; }, kHangGuardMs)) {
      std::fprintf(stderr, "instance_filter_bench: the %d instances never all showed (%d)\n", kInstances,
                   static_cast<int>(shown.instances->count()));
      code = 1;
    } else {
      shown.filter->setFocus();
      window = &shown;
      benchmark::Initialize(&argc, argv);
      benchmark::RunSpecifiedBenchmarks();
      benchmark::Shutdown();
      window = nullptr;
    }
  }
  std::filesystem::remove_all(folder);
  return code;
}
