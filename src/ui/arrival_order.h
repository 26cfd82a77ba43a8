// The order in which each type's instances first arrived in this run: a type
// picked again, or browsed anew, lists its instances as before, whatever
// order the back-end reports them in.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {

class TFoundInstance;

class ArrivalOrder {
 public:
  // Sorts `found`, instances of `type`, by when each first arrived; those
  // heard of for the first time follow the rest in the order given.
  void Sort(const std::string& type, std::vector<std::unique_ptr<TFoundInstance>>& found);

 private:
  // Per type, per instance name as it came: its place in the run's arrivals.
  std::map<std::string, std::map<std::string, std::uint64_t>> arrival_;
  std::uint64_t next_ = 0;
};

}  // namespace quorvel
