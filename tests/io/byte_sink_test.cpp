// The byte sink: bytes delivered whole and in order, and a failed write that
// is never forgotten.
#include "io/byte_sink.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace optswap {
namespace {

// Accepts a number of writes, then fails every one; counts the attempts.
class FailingWriter final : public ByteWriter {
public:
    // The limit counts calls of write_all, not bytes: 0 refuses the very first call, 1 lets a
    // single call through whatever its size.
    explicit FailingWriter(int good_writes) : good_writes_(good_writes) {}
    bool write_all(const std::uint8_t* data, std::size_t size) override {
        // Counted before the check, so refused attempts show in calls() as well. With good_writes
        // 1, the first call compares 1 > 1 and is accepted, the second compares 2 > 1 and fails.
        ++calls_;
        if (calls_ > good_writes_)
            return false;
        accepted_.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    int calls() const { return calls_; }
    const std::string& accepted() const { return accepted_; }

private:
    int good_writes_;
    int calls_ = 0;
    std::string accepted_;
};

std::string pattern(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + i % 26);
    return text;
}

TEST(ByteSink, DeliversEverythingInOrderOnFlush) {
    // The sizes are set against the buffer: big cannot fit even an empty one, while fill leaves
    // five bytes free, which "12345" takes exactly and "1234567890" overruns by five.
    const std::string big = pattern(ByteSink::kBufferSize + 10);
    const std::string fill = pattern(ByteSink::kBufferSize - 5);
    const struct {
        const char* name;
        std::vector<std::string> writes;
    } cases[] = {
        {"small writes", {"-ml", "\r\n", "", "-wamp+\r\n"}},
        {"write larger than the buffer between small ones", {"abc", big, "xyz"}},
        {"writes that fill the buffer exactly", {fill, "12345", "z"}},
        {"write that overflows the buffer", {fill, "1234567890"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        StringWriter writer;
        ByteSink sink(writer);
        std::string expected;
        for (const std::string& text : test.writes) {
            EXPECT_TRUE(sink.write(text));
            expected += text;
        }
        EXPECT_TRUE(sink.put('!'));
        // The writer's text is compared only after this flush, since until then the last bytes may
        // still be waiting in the sink.
        EXPECT_TRUE(sink.flush());
        EXPECT_FALSE(sink.failed());
        EXPECT_EQ(writer.text(), expected + '!');
    }
}

TEST(ByteSink, FlushReportsAFailedWriteAndStaysFailed) {
    FailingWriter writer(0);
    ByteSink sink(writer);
    sink.write("-ml\r\n");
    EXPECT_FALSE(sink.flush());
    EXPECT_TRUE(sink.failed());
    // Once a delivery has failed, even bytes that would fit the buffer are refused at once,
    // without waiting for the next flush.
    EXPECT_FALSE(sink.write("more"));
    EXPECT_FALSE(sink.put('x'));
    EXPECT_FALSE(sink.flush());
    EXPECT_TRUE(sink.failed());
    EXPECT_EQ(writer.calls(), 1);  // nothing more is handed to a failed writer
}

TEST(ByteSink, WriteReportsAFailureWhenItMustDeliver) {
    const struct {
        const char* name;
        // Has to fit the buffer, because the writer refuses every call: kBufferSize - 1 bytes
        // leave room for one more, and "ab" needs two.
        std::string first;
        std::string second;
    } cases[] = {
        {"buffer full", pattern(ByteSink::kBufferSize - 1), "ab"},
        {"write larger than the buffer", "", pattern(ByteSink::kBufferSize + 1)},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        FailingWriter writer(0);
        ByteSink sink(writer);
        // True means that the sink took the bytes, not that the writer has them.
        EXPECT_TRUE(sink.write(test.first));
        EXPECT_FALSE(sink.write(test.second));
        EXPECT_TRUE(sink.failed());
        EXPECT_FALSE(sink.flush());
    }
}

TEST(ByteSink, FailureAfterGoodWritesKeepsWhatWasDelivered) {
    // The flush of "first" uses up the one good write, so the flush of "second" is the one
    // refused.
    FailingWriter writer(1);
    ByteSink sink(writer);
    EXPECT_TRUE(sink.write("first"));
    EXPECT_TRUE(sink.flush());
    EXPECT_TRUE(sink.write("second"));
    EXPECT_FALSE(sink.flush());
    EXPECT_FALSE(sink.flush());
    EXPECT_EQ(writer.accepted(), "first");
}

}  // namespace
}  // namespace optswap
