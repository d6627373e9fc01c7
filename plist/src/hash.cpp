// SPDX-License-Identifier: BSD-2-Clause
#include "hash.h"

#include <sys/random.h>
#include <bit>
#include <chrono>
#include <cstring>
#include <random>

namespace proplist::hash {

namespace {

// The four 64-bit words of SipHash's state. Round mixes them with additions, rotations and xors
// only, so every step wraps modulo 2^64 and none can fail.
struct State {
    std::uint64_t v0, v1, v2, v3;

    void Round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
};

// Reads 8 bytes as a little-endian word whatever the host's byte order. memcpy lets p be
// unaligned, and the swap on big-endian hosts gives the same message words on every host.
std::uint64_t LoadWhole(const char* bytes) {
    std::uint64_t value;
    std::memcpy(&value, bytes, 8);
    if constexpr (std::endian::native == std::endian::big) {
        value = __builtin_bswap64(value);
    }
    return value;
}

// The last n (fewer than 8) bytes, little-endian.
std::uint64_t LoadTail(const char* bytes, std::size_t n) {
    // Each case adds one byte at its little-endian place and falls through to the lower ones. An n
    // of 0 (a length that is a multiple of 8) matches no case and gives 0. Example: bytes "ab"
    // with n = 2 give 0x6261.
    std::uint64_t value = 0;
    switch (n) {
        case 7:
            value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[6])) << 48;
            [[fallthrough]];
        case 6:
            value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[5])) << 40;
            [[fallthrough]];
        case 5:
            value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[4])) << 32;
            [[fallthrough]];
        case 4:
            value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[3])) << 24;
            [[fallthrough]];
        case 3:
            value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[2])) << 16;
            [[fallthrough]];
        case 2:
            value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[1])) << 8;
            [[fallthrough]];
        case 1:
            value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[0]));
            break;
        default:
            break;
    }
    return value;
}

struct Secret {
    std::uint64_t k0;
    std::uint64_t k1;
};

Secret Draw() {
    Secret secret{};
    // getrandom is used only when it fills all 16 bytes. A short count or -1 falls back to
    // std::random_device, taking two draws per half with the first shifted into the upper 32 bits;
    // k0 is also xored with the steady clock.
    if (::getrandom(&secret, sizeof secret, 0) != static_cast<ssize_t>(sizeof secret)) {
        std::random_device device;
        const auto now =
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        secret.k0 = (static_cast<std::uint64_t>(device()) << 32 | device()) ^ now;
        secret.k1 = static_cast<std::uint64_t>(device()) << 32 | device();
    }
    return secret;
}

}  // namespace

template <int CompressionRounds, int FinalRounds>
std::uint64_t SipHash(std::uint64_t k0, std::uint64_t k1, std::string_view text) {
    // The key halves are xored with four fixed constants to start the state, as SipHash's
    // initialisation prescribes.
    State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
            k1 ^ 0x7465646279746573ULL};
    const char* p = text.data();
    // The length rounded down to a multiple of 8. For 13 bytes this is 8, leaving 5 bytes for the
    // tail.
    const std::size_t whole = text.size() & ~std::size_t{7};
    for (std::size_t i = 0; i < whole; i += 8) {
        const std::uint64_t m = LoadWhole(p + i);
        s.v3 ^= m;
        for (int r = 0; r < CompressionRounds; ++r) {
            s.Round();
        }
        s.v0 ^= m;
    }
    // The final word holds the leftover bytes, with the length's low byte in its top byte. For 13
    // bytes, 0x0D << 56 is or'd over the 5 tail bytes, so inputs that differ only in trailing zero
    // bytes hash apart.
    const std::uint64_t last = LoadTail(p + whole, text.size() - whole) |
                               static_cast<std::uint64_t>(text.size() & 0xff) << 56;
    s.v3 ^= last;
    for (int r = 0; r < CompressionRounds; ++r) {
        s.Round();
    }
    s.v0 ^= last;
    // Xoring 0xff into v2 starts finalisation, after which FinalRounds rounds run.
    s.v2 ^= 0xff;
    for (int r = 0; r < FinalRounds; ++r) {
        s.Round();
    }
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// Explicit instantiations are needed because the template is defined only in this file, so other
// files can link against these two variants only.
template std::uint64_t SipHash<1, 3>(std::uint64_t, std::uint64_t, std::string_view);
template std::uint64_t SipHash<2, 4>(std::uint64_t, std::uint64_t, std::string_view);

std::uint32_t OfKey(std::string_view key) {
    // A function-local static is drawn on the first call and initialised once, even under
    // concurrent first calls. A key's slot therefore stays stable within a run but differs from
    // one run to the next.
    static const Secret secret = Draw();
    const std::uint64_t hash = SipHash<1, 3>(secret.k0, secret.k1, key);
    // Folds 64 bits into 32 by xoring the high half onto the low half before truncating, so both
    // halves affect the result.
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

}  // namespace proplist::hash
