// The main window with a type of 300 instances, against the scripted back-end
// (no network): how long one rebuild of the instance list takes, how many
// rebuilds a burst of update messages costs, and how long picking another type
// blocks the window while the old enumerator stops its 300 resolvers.
// Offscreen Qt; run through window_scale.sh, inside a network namespace.
#include <stdlib.h>

#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "console/quit_message.h"
#include "fake_backend.h"
#include "platform/window_message.h"
#include "ui/main_window.h"

namespace {

using quorvel::testing::FakeBackEnd;
using quorvel::testing::FakeOp;
using quorvel::testing::OpKind;
using Clock = std::chrono::steady_clock;

constexpr int kInstances = 300;
constexpr int kRebuildRuns = 50;
constexpr int kSwitchRuns = 5;
constexpr int kBurst = 1000;
constexpr int kHangGuardMs = 120000;

// Answers every operation the workers start: two types, 300 instances of the
// first, each resolved with a TXT record and one IPv4 address.
void ScriptTheNetwork(FakeBackEnd& fake) {
  fake.OnStart([&fake](FakeOp& op) {
    if (op.kind == OpKind::kQuery && op.rrtype == 12) {
      fake.RecordReply(&op, 12, quorvel::testing::WireName("_bench._tcp.local"));
      fake.RecordReply(&op, 12, quorvel::testing::WireName("_other._tcp.local"));
    } else if (op.kind == OpKind::kBrowse && op.name == "_bench._tcp") {
      for (int i = 0; i < kInstances; ++i) {
        fake.BrowseReply(&op, quorvel::kDNSServiceFlagsAdd, "Instance " + std::to_string(i), "_bench._tcp.", "local.");
      }
    } else if (op.kind == OpKind::kResolve) {
      const std::string txt =
          "\x09txtvers=1\x0Drp=printers/x\x0A"
          "note=bench";
      fake.ResolveReply(&op, op.name + ".local.", 0x1F, 0x90, std::vector<std::uint8_t>(txt.begin(), txt.end()));
    } else if (op.kind == OpKind::kQuery && op.rrtype == 1) {
      const auto n = static_cast<std::uint8_t>(std::hash<std::string>{}(op.name));
      fake.RecordReply(&op, 1, {10, 0, 1, n});
    }
  });
}

struct Figures {
  double median;
  double worst;
};

Figures Summarise(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.back()};
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

bool WaitForRows(QListWidget* list, int rows) {
  return QTest::qWaitFor([&] { return list->count() == rows; }, kHangGuardMs);
}

int Run() {
  FakeBackEnd& fake = FakeBackEnd::Install();
  ScriptTheNetwork(fake);
  quorvel::RegisterQuitMessage("Quorvel");

  quorvel::TQuorvelForm form;
  form.show();
  auto* types = form.findChild<QListWidget*>("DirectoryListBox");
  auto* instances = form.findChild<QListWidget*>("InstanceListBox");
  // The first type is picked by the first rebuild.
  if (!WaitForRows(types, 2) || !WaitForRows(instances, kInstances)) {
    std::fprintf(stderr, "window_scale: the %d instances never all showed\n", kInstances);
    return 1;
  }

  std::vector<double> rebuilds;
  for (int i = 0; i < kRebuildRuns; ++i) {
    const auto start = Clock::now();
    form.RebuildInstanceList();
    rebuilds.push_back(Ms(Clock::now() - start));
  }
  const Figures rebuild = Summarise(rebuilds);
  std::printf("rebuild of %d instance rows: median %.2f ms, worst %.2f ms (%d runs)\n", kInstances, rebuild.median,
              rebuild.worst, kRebuildRuns);

  // A burst of update messages for changes one rebuild has taken in.
  const std::uint32_t update = quorvel::RegisterWindowMessage("QuorvelInstanceUpdateMsg");
  int rebuildsSeen = 0;
  QObject::connect(instances->model(), &QAbstractItemModel::modelReset, [&rebuildsSeen] { ++rebuildsSeen; });
  const auto burstStart = Clock::now();
  for (int i = 0; i < kBurst; ++i) quorvel::PostMessage(form.Handle(), update);
  QCoreApplication::sendPostedEvents(&form);
  std::printf("burst of %d instance-update messages with nothing changed: %.2f ms, %d rebuilds\n", kBurst,
              Ms(Clock::now() - burstStart), rebuildsSeen);

  std::vector<double> switches;
  for (int i = 0; i < kSwitchRuns; ++i) {
    if (i != 0) {
      types->setCurrentRow(0);  // back to the big type: a new enumerator, its instances again
      if (!WaitForRows(instances, kInstances)) {
        std::fprintf(stderr, "window_scale: the instances did not come back\n");
        return 1;
      }
    }
    const auto start = Clock::now();
    types->setCurrentRow(1);  // the click handler runs inside, as for a user's pick
    switches.push_back(Ms(Clock::now() - start));
  }
  const Figures away = Summarise(switches);
  std::printf(
      "picking another type away from %d instances blocks the window: median %.0f ms, worst %.0f ms (%d runs)\n",
      kInstances, away.median, away.worst, kSwitchRuns);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-window-bench-XXXXXX").string();
  const std::string folder = mkdtemp(pattern.data());
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  int code = 0;
  {
    QApplication application(argc, argv);
    code = Run();
  }
  std::filesystem::remove_all(folder);
  return code;
}
