// The console's --register: puts one service on the network with the
// built-in stack, through the DNSServiceRegister slot, until interrupted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

struct RegisterOptions {
  std::string name, type;
  std::uint16_t port = 0;         // host order
  std::vector<std::uint8_t> txt;  // TXT record data of the pairs; empty without any
  std::string domain;             // --domain: registered there by DNS update; empty: the link
  std::string tsig_key_file;      // --tsig-key: signs the update
};

// Reads "--register NAME TYPE PORT [key=value ...] [--domain D [--tsig-key
// FILE]]" (FORCE= parameters are skipped: the built-in stack is always
// used); the pairs keep their order, "key=" is an empty value and "key"
// alone a boolean attribute. On a bad command line returns nothing and sets
// `error` to a one-line message.
std::optional<RegisterOptions> ParseRegisterOptions(const std::vector<std::string>& args, std::string& error);

// The whole command: 0 after an interrupt released the service (its goodbyes
// sent), 1 when the registration failed, 2 for a bad command line, 3 when
// the built-in stack cannot listen on the network (the reason on stderr).
int RunRegisterCommand(const std::vector<std::string>& args);

}  // namespace quorvel
