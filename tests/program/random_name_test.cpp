// The loop that takes random names for the run's own files: a name taken
// already is followed by a new one, any other failure ends the loop, and it
// gives up in the end; every name is ".optswap-" and eight letters or
// digits, in the characters of either system's file names. A random source
// that fails is replaced by the clock, the process and a count, whose names
// still differ from one another, so a run where the system gives no random
// bytes still replaces its destination.
#include "program/random_name.hpp"

#include "program_fixtures.hpp"
#include "support/run_samples.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace optswap {
namespace {

// The names a loop was given, and the failures it is to meet first.
template <typename Char>
struct Taker {
    std::vector<int> failures;
    std::vector<std::basic_string<Char>> names{};

    Result take(const Char* name) {
        names.emplace_back(name);
        if (names.size() > failures.size())
            return Result::done();
        return Result::failed(failures[names.size() - 1]);
    }
};

// A wide name in the narrow characters it is made of.
std::string narrow(const std::wstring& name) {
    std::string narrowed;
    for (const wchar_t c : name)
        narrowed += c < 0x80 ? static_cast<char>(c) : '?';
    return narrowed;
}

// A source that fails, leaving the same bytes behind every time.
bool failing_source(unsigned char* bytes, std::size_t size) {
    std::memset(bytes, 0, size);
    return false;
}

bool counting_source(unsigned char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(i + 1);
    return true;
}

void bytes_without_a_source(unsigned char (&random)[kRandomBytes]) {
    fill_random_bytes_from(failing_source, 4321, random);
}

std::string name_of(const unsigned char (&random)[kRandomBytes]) {
    char name[kRandomNameLength + 1];
    write_random_name(random, name);
    return name;
}

std::string name_of_seed(const NameSeed& seed) {
    unsigned char random[kRandomBytes];
    mix_name_seed(seed, random);
    return name_of(random);
}

TEST(RandomBytes, WorkingSourceGivesItsOwn) {
    unsigned char random[kRandomBytes];
    fill_random_bytes_from(counting_source, 4321, random);
    EXPECT_EQ(name_of(random), ".optswap-bcdefghi");
}

TEST(RandomBytes, FailingSourceStillGivesADifferentNameEachTime) {
    std::set<std::string> names;
    for (int call = 0; call < 1000; ++call) {
        unsigned char random[kRandomBytes];
        bytes_without_a_source(random);
        names.insert(name_of(random));
    }
    EXPECT_EQ(names.size(), 1000u);
    for (const std::string& name : names)
        ASSERT_TRUE(testing::is_named_file_name(name)) << name;
}

// Runs started in the same nanoseconds by different processes, and the
// names one process takes one after the other, each get their own.
TEST(RandomBytes, SeedsThatDifferGiveDifferentNames) {
    constexpr std::uint64_t kTime = 1'767'225'600'000'000'000U;  // 2026-01-01 in nanoseconds
    std::set<std::string> by_time_and_process;
    std::set<std::string> by_count;
    for (std::uint64_t step = 0; step < 64; ++step)
        for (std::uint64_t process = 1000; process < 1064; ++process)
            by_time_and_process.insert(name_of_seed({.time = kTime + step, .process = process, .count = 0}));
    for (std::uint64_t count = 0; count < 4096; ++count)
        by_count.insert(name_of_seed({.time = kTime, .process = 1000, .count = count}));
    EXPECT_EQ(by_time_and_process.size(), 64u * 64u);
    EXPECT_EQ(by_count.size(), 4096u);
}

TEST(RandomNames, LoopWithoutARandomSourceStillFindsAFreeName) {
    Taker<char> taker{.failures = std::vector<int>(99, EEXIST)};
    EXPECT_TRUE(
        try_random_names<char>([&](const char* name) { return taker.take(name); }, bytes_without_a_source));
    ASSERT_EQ(taker.names.size(), 100u);
    EXPECT_EQ(std::set<std::string>(taker.names.begin(), taker.names.end()).size(), 100u);
}

TEST(RandomNames, TakenNameIsFollowedByANewOne) {
    Taker<char> taker{.failures = {EEXIST, EEXIST, EEXIST}};
    EXPECT_TRUE(try_random_names<char>([&](const char* name) { return taker.take(name); }));
    ASSERT_EQ(taker.names.size(), 4u);
    for (const std::string& name : taker.names)
        EXPECT_TRUE(testing::is_named_file_name(name)) << name;
    EXPECT_EQ(std::set<std::string>(taker.names.begin(), taker.names.end()).size(), 4u);
}

TEST(RandomNames, OtherFailureEndsTheLoop) {
    for (const int error : {EACCES, ENOSPC, ENAMETOOLONG}) {
        SCOPED_TRACE(error);
        Taker<char> taker{.failures = {EEXIST, error}};
        const Result taken = try_random_names<char>([&](const char* name) { return taker.take(name); });
        EXPECT_FALSE(taken);
        EXPECT_EQ(taken.error(), error);
        EXPECT_EQ(taker.names.size(), 2u);
    }
}

TEST(RandomNames, LoopGivesUpWhenEveryNameIsTaken) {
    std::size_t calls = 0;
    const Result taken = try_random_names<char>([&](const char*) {
        ++calls;
        return Result::failed(EEXIST);
    });
    EXPECT_FALSE(taken);
    EXPECT_EQ(taken.error(), EEXIST);
    EXPECT_GT(calls, 1u);
    EXPECT_LT(calls, 1000u);
}

TEST(RandomNames, WideNamesFollowTheSameRule) {
    Taker<wchar_t> taker{.failures = {EEXIST}};
    EXPECT_TRUE(try_random_names<wchar_t>([&](const wchar_t* name) { return taker.take(name); }));
    ASSERT_EQ(taker.names.size(), 2u);
    for (const std::wstring& name : taker.names)
        EXPECT_TRUE(testing::is_named_file_name(narrow(name))) << narrow(name);
    EXPECT_NE(taker.names[0], taker.names[1]);
}

using testing::file;
using testing::kText;
using testing::RunCase;

class WithoutARandomSource : public testing::RunCaseTest {};

TEST_P(WithoutARandomSource, PrintsExitsAndLeavesExactlyTheseFiles) { check(GetParam().made()); }

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, WithoutARandomSource,
    ::testing::Values(RunCase{.name = "destination_is_replaced",
                              .before = {{"settings.txt", file(kText)}, {"out.ox", file("old\n", 0640)}},
                              .arguments = {"settings.txt", "out.ox"},
                              .changes = {{"out.ox", file(testing::option_text_as_binary(), 0640)}},
                              .setup = {.without_random_source = true}},
                      RunCase{.name = "destination_is_replaced_through_a_named_file",
                              .before = {{"settings.txt", file(kText)}, {"out.ox", file("old\n", 0640)}},
                              .arguments = {"settings.txt", "out.ox"},
                              .changes = {{"out.ox", file(testing::option_text_as_binary(), 0640)}},
                              .setup = {.without_unnamed_files = true, .without_random_source = true}}),
    testing::case_name);

}  // namespace
}  // namespace optswap
