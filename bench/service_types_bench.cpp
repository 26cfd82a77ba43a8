// 100,000 service-type lookups: through the table's name index, and by a
// linear scan of the sorted lines that the index replaces.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "browse/case_fold.h"
#include "browse/service_types.h"

namespace quorvel {
namespace {

constexpr std::size_t kLookups = 100'000;

// Loads the table once, writing its listing into a scratch folder, and picks
// the types to look up: every name of the table as a browser reports it, and
// one unknown type in sixteen, which costs a scan its full length.
struct Fixture {
  Fixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) folder = pattern;
    LoadServiceDescriptions(folder.string());
    for (const std::string& line : ServiceDescriptions->Lines()) {
      if (types.size() % 16 == 15) types.push_back("_qwzx" + std::to_string(types.size()) + "._tcp.");
      types.push_back("_" + std::string(LineName(line)) + "._tcp.");
    }
  }
  ~Fixture() {
    FreeServiceDescriptions();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::filesystem::path folder;
  std::vector<std::string> types;
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

std::string ScanForDescription(std::string_view type) {
  const std::string key = ServiceTypeKey(type);
  if (key.empty()) return {};
  for (const std::string& line : ServiceDescriptions->Lines()) {
    if (line.find('=') != std::string::npos && text::CompareIgnoreCase(LineName(line), key) == 0) {
      return std::string(LineDescription(line));
    }
  }
  return {};
}

template <typename Lookup>
void RunLookups(benchmark::State& state, Lookup lookup) {
  const auto& types = Shared().types;
  std::size_t found = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kLookups; ++i) {
      const std::string description = lookup(types[i % types.size()]);
      found += !description.empty();
      benchmark::DoNotOptimize(description);
    }
  }
  state.counters["lookups"] = static_cast<double>(kLookups);
  state.counters["ns/lookup"] =
      benchmark::Counter(static_cast<double>(kLookups) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["found%"] =
      100.0 * static_cast<double>(found) / (static_cast<double>(kLookups) * static_cast<double>(state.iterations()));
  state.counters["table lines"] = static_cast<double>(ServiceDescriptions->Lines().size());
}

void BM_IndexLookup100k(benchmark::State& state) {
  ServiceTypeDescription("_ipp._tcp.");  // the first lookup builds the index
  RunLookups(state, [](std::string_view type) { return ServiceTypeDescription(type); });
}
BENCHMARK(BM_IndexLookup100k)->Unit(benchmark::kMillisecond);

void BM_LinearScan100k(benchmark::State& state) { RunLookups(state, ScanForDescription); }
BENCHMARK(BM_LinearScan100k)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LoadTableAndWriteListing(benchmark::State& state) {
  const std::string folder = Shared().folder.string();
  for (auto _ : state) LoadServiceDescriptions(folder);
}
BENCHMARK(BM_LoadTableAndWriteListing)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel

BENCHMARK_MAIN();
