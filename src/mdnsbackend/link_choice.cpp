/*
 * Ranks interfaces by how likely they are to reach other hosts and keeps as many as the bound
 * allows. ChooseLinks sorts the candidates best first, cuts the list at the bound and moves the
 * two parts into a LinkChoice. DescribeLeftOut then ranks the left-out part again with RankOf, so
 * its wording rests on the same test as the choice.
 */
#include "mdnsbackend/link_choice.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace quorvel {

namespace {

using platform::IpFamily;

// Names listed on one line at most; the rest are counted.
constexpr std::size_t kNamesPerLine = 12;

bool LinkLocal(const platform::IpAddress& ip) {
  if (ip.family == IpFamily::kIPv4) return ip.bytes[0] == 169 && ip.bytes[1] == 254;
  return ip.bytes[0] == 0xFE && (ip.bytes[1] & 0xC0) == 0x80;
}

bool HasIpv4(const platform::NetInterface& n) {
  return std::any_of(n.addresses.begin(), n.addresses.end(),
                     [](const platform::InterfaceAddress& a) { return a.ip.family == IpFamily::kIPv4; });
}

const char* Reason(LinkRank rank) {
  switch (rank) {
    case LinkRank::kLinkLocalOnly:
      return "they have only link-local addresses and no default, gateway or multicast route";
    case LinkRank::kAddressed: return "they have no default, gateway or multicast route";
    // A routed interface can only be left out when every place went to another routed one, since
    // rank is compared first; the text after the switch says so.
    case LinkRank::kRouted: break;
  }
  return "the places went to interfaces as well connected that come first";
}

}  // namespace

LinkRank RankOf(const platform::NetInterface& n) {
  if (n.routed) return LinkRank::kRouted;
  // An interface with no addresses at all also ends up as kLinkLocalOnly.
  const bool beyond = std::any_of(n.addresses.begin(), n.addresses.end(),
                                  [](const platform::InterfaceAddress& a) { return !LinkLocal(a.ip); });
  return beyond ? LinkRank::kAddressed : LinkRank::kLinkLocalOnly;
}

LinkChoice ChooseLinks(std::vector<platform::NetInterface> candidates, const std::vector<std::uint32_t>& in_use,
                       std::size_t bound) {
  const auto used_now = [&](const platform::NetInterface& n) {
    return std::find(in_use.begin(), in_use.end(), n.index) != in_use.end();
  };
  // Best first: rank, IPv4, already in use (no churn among equals), index.
  std::stable_sort(candidates.begin(), candidates.end(), [&](const auto& a, const auto& b) {
    // The first three fields are better when larger, so b stands on the left for them; the index
    // is better when smaller, so a does. With a routed and b only addressed, 1 < 2 holds on the
    // first field and a comes first.
    return std::tuple(RankOf(b), HasIpv4(b), used_now(b), a.index) <
           std::tuple(RankOf(a), HasIpv4(a), used_now(a), b.index);
  });
  LinkChoice choice;
  // With fewer candidates than the bound all are kept and left_out stays empty.
  const std::size_t kept = std::min(bound, candidates.size());
  choice.used.assign(std::make_move_iterator(candidates.begin()),
                     std::make_move_iterator(candidates.begin() + static_cast<std::ptrdiff_t>(kept)));
  choice.left_out.assign(std::make_move_iterator(candidates.begin() + static_cast<std::ptrdiff_t>(kept)),
                         std::make_move_iterator(candidates.end()));
  // Only the used part is put in index order; left_out keeps the ranking, which decides whose
  // names are listed first below.
  std::sort(choice.used.begin(), choice.used.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
  return choice;
}

std::vector<std::string> DescribeLeftOut(const LinkChoice& choice, std::size_t bound) {
  // The greater-than order puts the line for the best connected rank first.
  std::map<LinkRank, std::vector<std::string>, std::greater<>> by_reason;
  for (const platform::NetInterface& n : choice.left_out) by_reason[RankOf(n)].push_back(n.name);
  std::vector<std::string> lines;
  for (const auto& [rank, names] : by_reason) {
    std::string line = "at most " + std::to_string(bound) + " interfaces are used; not used, as " + Reason(rank) + ": ";
    for (std::size_t i = 0; i < names.size() && i < kNamesPerLine; ++i) line += (i == 0 ? "" : ", ") + names[i];
    // With 15 names the line shows 12 and ends in " and 3 more".
    if (names.size() > kNamesPerLine) line += " and " + std::to_string(names.size() - kNamesPerLine) + " more";
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace quorvel
