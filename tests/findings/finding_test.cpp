// A finding's text, its own or lasting, and the list that keeps findings in
// the chunks it is handed.
#include "findings/finding.hpp"

#include "support/finding_lists.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace optswap {
namespace {

using testing::SeenFinding;
using testing::seen;

// Borrowing and copying give the same text, so the two are told apart by the address of the
// characters, and the copy also by changing its source afterwards.
TEST(FindingText, ALastingTextIsBorrowedAndAnyOtherCopied) {
    static constexpr std::string_view kLasting = "-Q is an invalid option";
    const FindingText lasting = FindingText::lasting(kLasting);
    EXPECT_EQ(lasting.view().data(), kLasting.data());

    std::string made = "unknown -w switch \"xyz\"";
    const FindingText own(made);
    EXPECT_NE(own.view().data(), made.data());
    // The new contents have the old length, so they overwrite the characters in place: a view
    // still looking into made would now read question marks.
    made.assign(made.size(), '?');
    EXPECT_EQ(own.view(), "unknown -w switch \"xyz\"");
    EXPECT_EQ(FindingText("a text").view(), "a text");
    EXPECT_EQ(FindingText().view(), "");
}

TEST(FindingText, ACopyOfItsOwnTextIsACopyOfItsOwn) {
    static constexpr std::string_view kLasting = "lasting";
    const FindingText lasting = FindingText::lasting(kLasting);
    const FindingText own = std::string("own");
    // The elements are copy-constructed: the copy of a lasting text must still point at kLasting,
    // the copy of an own text at characters of its own.
    FindingText copies[] = {lasting, own};
    EXPECT_EQ(copies[0].view().data(), kLasting.data());
    EXPECT_NE(copies[1].view().data(), own.view().data());
    EXPECT_EQ(copies[1].view(), "own");

    copies[0] = copies[1];
    EXPECT_EQ(copies[0].view(), "own");
    EXPECT_NE(copies[0].view().data(), copies[1].view().data());
}

// Three characters are few enough for a std::string to hold inside itself in the usual
// implementations, where a move changes their address. The same address after a move construction
// and a move assignment means that a FindingText keeps even a short text outside the object.
TEST(FindingText, MovedItsTextGoesAlong) {
    FindingText own = std::string("own");
    const char* const data = own.view().data();
    FindingText moved = std::move(own);
    EXPECT_EQ(moved.view().data(), data);
    FindingText assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.view().data(), data);
    EXPECT_EQ(assigned.view(), "own");
}

Finding invalid_option(std::uint64_t offset, const char* text) { return {FindingCode::invalid_option, offset, text}; }

// A chunk goes in as it is, at its offsets and in its order, whatever they
// are; a finding added alone goes on the last chunk.
TEST(FindingList, KeepsTheChunksItIsHandedAsTheyAre) {
    FindingChunk first = {invalid_option(9, "b"), invalid_option(2, "a")};
    const Finding* const kept = first.data();
    FindingList list;
    list.add(invalid_option(7, "alone before"));
    list.add_chunk(std::move(first));
    // Checked before the next add, which puts a third finding on this chunk and may move its
    // storage.
    EXPECT_EQ(list.chunks().back().data(), kept);
    list.add(invalid_option(1, "alone after"));
    // An empty chunk is kept as a chunk too, which makes the count four; the next one goes behind
    // it and does not fill it.
    list.add_chunk({});
    list.add_chunk({invalid_option(0, "c")});

    const FindingChunks& chunks = list.chunks();
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(seen(chunks[0]), (std::vector<SeenFinding>{{FindingCode::invalid_option, 7, "alone before"}}));
    EXPECT_EQ(seen(chunks[1]), (std::vector<SeenFinding>{{FindingCode::invalid_option, 9, "b"},
                                                         {FindingCode::invalid_option, 2, "a"},
                                                         {FindingCode::invalid_option, 1, "alone after"}}));
    EXPECT_TRUE(chunks[2].empty());
    EXPECT_EQ(seen(list.findings()), (std::vector<SeenFinding>{{FindingCode::invalid_option, 7, "alone before"},
                                                               {FindingCode::invalid_option, 9, "b"},
                                                               {FindingCode::invalid_option, 2, "a"},
                                                               {FindingCode::invalid_option, 1, "alone after"},
                                                               {FindingCode::invalid_option, 0, "c"}}));
    // findings() has joined the four chunks into one, so the checks of the single chunks have to
    // come before it.
    EXPECT_EQ(list.chunks().size(), 1u);
}

// Added one at a time, the findings fill chunks of a bounded size, which
// stay where they are as more come.
TEST(FindingList, AddsOneAtATimeInChunksThatStayWhereTheyAre) {
    constexpr std::size_t kFull = FindingList::kAddedChunkSize;
    FindingList list;
    // The bound is inclusive: kFull + 1 findings fill the first chunk and put one in the second.
    for (std::uint64_t offset = 0; offset <= kFull; ++offset)
        list.add(invalid_option(offset, "x"));
    ASSERT_EQ(list.chunks().size(), 2u);
    const Finding* const second = list.chunks()[1].data();
    // Of these kFull findings all but the last fill up the second chunk, and the last opens the
    // third. The second chunk's address, taken when it held one finding, must survive that growth.
    for (std::uint64_t offset = kFull + 1; offset <= 2 * kFull; ++offset)
        list.add(invalid_option(offset, "x"));

    const FindingChunks& chunks = list.chunks();
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[1].data(), second);
    EXPECT_EQ(chunks[0].size(), kFull);
    EXPECT_EQ(chunks[1].size(), kFull);
    EXPECT_EQ(chunks[2].size(), 1u);
    const std::vector<Finding>& all = list.findings();
    ASSERT_EQ(all.size(), 2 * kFull + 1);
    for (std::uint64_t offset = 0; offset < all.size(); ++offset)
        ASSERT_EQ(all[offset].offset, offset);
}

// A sink that keeps nothing of its own takes a chunk's findings one by one.
TEST(FindingSink, TakesAChunkOneFindingAtATime) {
    // Only add() is overridden, so add_chunk() is the base class's, which must hand on each
    // finding in order. The repeated offset 4 would show if findings were sorted or merged.
    class Offsets final : public FindingSink {
    public:
        void add(Finding finding) override { offsets.push_back(finding.offset); }
        std::vector<std::uint64_t> offsets;
    } sink;
    sink.add_chunk({invalid_option(4, "x"), invalid_option(1, "y"), invalid_option(4, "z")});
    EXPECT_EQ(sink.offsets, (std::vector<std::uint64_t>{4, 1, 4}));
}

}  // namespace
}  // namespace optswap
