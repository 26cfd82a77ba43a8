// The form a service type must have to be registered: a table of types.
#include "dnswire/service_type_form.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::dns {
namespace {

// Feeds a table of service type strings to IsRegistrableServiceType, one parameterized test run
// per row, and compares its answer with the one the row gives.
struct TypeCase {
  std::string type;
  bool registrable;
};
// GoogleTest finds this by argument-dependent lookup and prints the type string in failures, so it
// must stay in TypeCase's namespace.
void PrintTo(const TypeCase& c, std::ostream* os) { *os << '"' << c.type << '"'; }

class ServiceTypeForm : public ::testing::TestWithParam<TypeCase> {};

TEST_P(ServiceTypeForm, OnlyAnUnderscoredNameOverTcpOrUdp) {
  EXPECT_EQ(IsRegistrableServiceType(GetParam().type), GetParam().registrable);
}

// Some rows sit on either side of a limit: 15 characters after the underscore pass and 16 fail,
// one closing dot passes and two fail. Upper case passes too, while a further label, as in a
// subtype or a domain, refuses the type.
INSTANTIATE_TEST_SUITE_P(
    Table, ServiceTypeForm,
    ::testing::Values(TypeCase{"_ipp._tcp", true}, TypeCase{"_ipp._tcp.", true}, TypeCase{"_sleep-proxy._udp", true},
                      TypeCase{"_IPP._TCP", true}, TypeCase{"_a._tcp", true}, TypeCase{"_123456789012345._tcp", true},
                      TypeCase{"_1234567890123456._tcp", false}, TypeCase{"_._tcp", false}, TypeCase{"ipp.tcp", false},
                      TypeCase{"ipp._tcp", false}, TypeCase{"_ipp.tcp", false}, TypeCase{"_ipp._sctp", false},
                      TypeCase{"_ipp", false}, TypeCase{"", false}, TypeCase{".", false},
                      TypeCase{"_ipp._tcp..", false}, TypeCase{"_ipp._tcp.local.", false},
                      TypeCase{"_a._b._c._d._tcp", false}, TypeCase{"_print._sub._ipp._tcp", false},
                      TypeCase{"_ip p._tcp", false}, TypeCase{"_ip_p._tcp", false}, TypeCase{"_ip\\.p._tcp", false},
                      TypeCase{"_ip\x01p._tcp", false}, TypeCase{"_ip\np._tcp", false},
                      TypeCase{"_caf\xC3\xA9._tcp", false}, TypeCase{std::string("_ip\0p._tcp", 9), false}));

}  // namespace
}  // namespace quorvel::dns
