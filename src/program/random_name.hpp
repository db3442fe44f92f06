// The names of the files the run makes beside the destination, the same on
// every system: ".optswap-" and eight random letters or digits, short
// whatever the destination's name, so one fits wherever that does.
#pragma once

#include "program/result.hpp"

#include <cerrno>
#include <cstddef>
#include <random>
#include <string_view>

namespace optswap {

inline constexpr std::string_view kRandomNamePrefix = ".optswap-";
inline constexpr std::size_t kRandomBytes = 8;
inline constexpr std::size_t kRandomNameLength = kRandomNamePrefix.size() + kRandomBytes;

// The random bytes from std::random_device, for when the system gives none
// of its own.
inline void fill_from_random_device(unsigned char (&random)[kRandomBytes]) {
    std::random_device device;
    for (unsigned char& byte : random)
        byte = static_cast<unsigned char>(device());
}

// The random bytes of one name, from the system's own source
// (random_name.cpp, windows/random_name.cpp), else from std::random_device.
void fill_random_bytes(unsigned char (&random)[kRandomBytes]);

// Writes the name the random bytes make, and a terminating zero, into name,
// which holds kRandomNameLength + 1 characters.
template <typename Char>
void write_random_name(const unsigned char (&random)[kRandomBytes], Char* name) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::size_t length = 0;
    for (const char c : kRandomNamePrefix)
        name[length++] = static_cast<Char>(c);
    for (const unsigned char byte : random)
        name[length++] = static_cast<Char>(kLetters[byte % (sizeof kLetters - 1)]);
    name[length] = Char{};
}

// Takes new random names, in the characters of the system's file names,
// until take(name) succeeds or fails for another reason than the name being
// taken already (EEXIST).
template <typename Char, typename Take>
Result try_random_names(Take take) {
    constexpr int kAttempts = 100;
    Char name[kRandomNameLength + 1];
    Result taken = Result::failed(EEXIST);
    for (int attempt = 0; attempt < kAttempts && !taken && taken.error() == EEXIST; ++attempt) {
        unsigned char random[kRandomBytes];
        fill_random_bytes(random);
        write_random_name(random, name);
        taken = take(static_cast<const Char*>(name));
    }
    return taken;
}

}  // namespace optswap
