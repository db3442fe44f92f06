// The names of the files the run makes beside the destination, the same on
// every system: ".optswap-" and eight random letters or digits, short
// whatever the destination's name, so one fits wherever that does.
#pragma once

#include "program/result.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace optswap {

inline constexpr std::string_view kRandomNamePrefix = ".optswap-";
inline constexpr std::size_t kRandomBytes = 8;
inline constexpr std::size_t kRandomNameLength = kRandomNamePrefix.size() + kRandomBytes;

// A source of random bytes that can fail: true when it has filled them all.
using RandomSource = bool (*)(unsigned char* bytes, std::size_t size);

// What tells one name apart from the others where the system gives no
// random bytes: the time, the process and the count of such names.
struct NameSeed {
    std::uint64_t time;
    std::uint64_t process;
    std::uint64_t count;
};

// Bytes mixed from the seed, every part through a bijection, so seeds that
// differ in one part give different bytes.
inline void mix_name_seed(const NameSeed& seed, unsigned char (&random)[kRandomBytes]) {
    const auto mix = [](std::uint64_t value) {
        value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9U;
        value = (value ^ (value >> 27)) * 0x94d049bb133111ebU;
        return value ^ (value >> 31);
    };
    std::uint64_t mixed = mix(mix(mix(seed.time) ^ seed.process) ^ seed.count);
    for (unsigned char& byte : random) {
        byte = static_cast<unsigned char>(mixed);
        mixed >>= 8;
    }
}

// Bytes that are not random but differ from process to process and from
// call to call: enough for names, which the loop below retries when taken.
inline void fill_from_clock(std::uint64_t process, unsigned char (&random)[kRandomBytes]) {
    static std::atomic<std::uint32_t> count{0};
    const std::chrono::nanoseconds time = std::chrono::system_clock::now().time_since_epoch();
    mix_name_seed({.time = static_cast<std::uint64_t>(time.count()), .process = process, .count = count++},
                  random);
}

// The random bytes of one name from source, else from the clock, the
// process and a count: a name needs no strong randomness, so a source that
// fails never ends the run.
inline void fill_random_bytes_from(RandomSource source, std::uint64_t process,
                                   unsigned char (&random)[kRandomBytes]) {
    if (!source(random, sizeof random))
        fill_from_clock(process, random);
}

// The random bytes of one name, from the system's own source
// (random_name.cpp, windows/random_name.cpp) through fill_random_bytes_from.
void fill_random_bytes(unsigned char (&random)[kRandomBytes]);

// Fills the random bytes of one name: fill_random_bytes, or a test's own.
using RandomFill = void (*)(unsigned char (&random)[kRandomBytes]);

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
// taken already (EEXIST); fill gives the random bytes of each.
template <typename Char, typename Take>
Result try_random_names(Take take, RandomFill fill = fill_random_bytes) {
    constexpr int kAttempts = 100;
    Char name[kRandomNameLength + 1];
    Result taken = Result::failed(EEXIST);
    for (int attempt = 0; attempt < kAttempts && !taken && taken.error() == EEXIST; ++attempt) {
        unsigned char random[kRandomBytes];
        fill(random);
        write_random_name(random, name);
        taken = take(static_cast<const Char*>(name));
    }
    return taken;
}

}  // namespace optswap
