// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// The hash of the nodes' key index: SipHash with a key drawn once per process, so that no
// file can be made whose keys all fall on one slot of the index.

#include <cstdint>
#include <string_view>

namespace proplist::hash {

// SipHash-c-d of text under the key (k0, k1).
template <int CompressionRounds, int FinalRounds>
std::uint64_t SipHash(std::uint64_t k0, std::uint64_t k1, std::string_view text);

// SipHash-1-3 of key under this process's secret key.
std::uint32_t OfKey(std::string_view key);

}  // namespace proplist::hash
