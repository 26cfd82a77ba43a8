// How soon a DNS-SD operation that the back-end refused is asked again: a
// second after the first refusal, doubling, at most half a minute. While the
// back-end refuses, the browse loop asks one start a second for the whole
// process, so that hundreds of waiting operations do not each knock in vain.
#pragma once

#include <cstdint>

namespace quorvel {

// The pause before the attempt after `failures` failed ones (from 1).
std::int64_t RetryWaitMs(std::uint32_t failures);

}  // namespace quorvel
