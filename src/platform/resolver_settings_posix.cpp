#include <fstream>
#include <iterator>

#include "platform/resolver_settings.h"

namespace quorvel::platform {

namespace {

constexpr const char* kResolvConf = "/etc/resolv.conf";
// A resolv.conf is a few hundred bytes; more is not read.
constexpr std::size_t kMaxResolvConf = 64 * 1024;

}  // namespace

ResolverSettings SystemResolverSettings() {
  std::ifstream in(kResolvConf, std::ios::binary);
  if (!in) return {};
  std::string text;
  text.resize(kMaxResolvConf);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return ParseResolvConf(text);
}

}  // namespace quorvel::platform
