// The loop that takes random names for the run's own files: a name taken
// already is followed by a new one, any other failure ends the loop, and it
// gives up in the end; every name is ".optswap-" and eight letters or
// digits, in the characters of either system's file names.
#include "program/random_name.hpp"

#include "program_fixtures.hpp"

#include <gtest/gtest.h>

#include <cerrno>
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

}  // namespace
}  // namespace optswap
