// Every way the byte streams can fail, at every byte of the example option
// file and of its binary form: a run that meets the failure ends with status
// 255 and its one message, and hands the destination nothing after it.
#include "conversion/direction.hpp"
#include "conversion/run_conversion.hpp"
#include "support/byte_feeds.hpp"
#include "support/config_bytes.hpp"
#include "support/messages.hpp"
#include "support/printed_bytes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>

namespace optswap {
namespace {

constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();

enum class ReadFault { error, end_of_file };

// Hands out the bytes up to byte fail_at, then fails there for good: with a
// read error, as a failing device keeps doing, or with the end of the file.
class FailingReader final : public ByteReader {
public:
    FailingReader(std::string_view bytes, std::size_t fail_at, ReadFault fault)
        : bytes_(bytes), fail_at_(fail_at), fault_(fault) {}

    std::ptrdiff_t read_some(std::uint8_t* buffer, std::size_t size) override {
        const std::size_t end = std::min(fail_at_, bytes_.size());
        if (next_ == end)
            return next_ == fail_at_ && fault_ == ReadFault::error ? -1 : 0;
        const std::size_t count = std::min(size, end - next_);
        std::memcpy(buffer, bytes_.data() + next_, count);
        next_ += count;
        return static_cast<std::ptrdiff_t>(count);
    }

private:
    std::string_view bytes_;
    std::size_t fail_at_;
    ReadFault fault_;
    std::size_t next_ = 0;
};

enum class WriteFault {
    short_write,  // the bytes before fail_at land, the rest of that write does not
    refused,      // none of the failing write lands
    lost,         // all of it lands and is then reported lost, as by a failing flush
};

// Takes bytes until a write reaches byte fail_at; that write fails.
class FailingWriter final : public ByteWriter {
public:
    FailingWriter(std::size_t fail_at, WriteFault fault) : fail_at_(fail_at), fault_(fault) {}

    bool write_all(const std::uint8_t* data, std::size_t size) override {
        if (failed_) {
            ++writes_after_failure_;
            return false;
        }
        if (size <= fail_at_ - taken_.size()) {
            taken_.append(reinterpret_cast<const char*>(data), size);
            return true;
        }
        taken_.append(reinterpret_cast<const char*>(data), landing(size));
        failed_ = true;
        return false;
    }

    const std::string& taken() const { return taken_; }
    int writes_after_failure() const { return writes_after_failure_; }

private:
    std::size_t landing(std::size_t size) const {
        switch (fault_) {
        case WriteFault::short_write: return fail_at_ - taken_.size();
        case WriteFault::refused: return 0;
        case WriteFault::lost: break;
        }
        return size;
    }

    std::size_t fail_at_;
    WriteFault fault_;
    std::string taken_;
    bool failed_ = false;
    int writes_after_failure_ = 0;
};

struct RunResult {
    int status = 0;
    std::string taken;  // what reached the destination's writer
    std::string messages;
    int writes_after_failure = 0;
    bool operator==(const RunResult&) const = default;
};

void PrintTo(const RunResult& run, std::ostream* os) {
    *os << "\n  status " << run.status << ", " << run.writes_after_failure << " writes after a failure"
        << "\n  taken: " << testing::described(run.taken) << "\n  messages: " << ::testing::PrintToString(run.messages);
}

RunResult convert_through(std::string_view input, std::size_t read_fails_at, ReadFault read_fault,
                          std::size_t write_fails_at = kNever,
                          WriteFault write_fault = WriteFault::short_write) {
    FailingReader reader(input, read_fails_at, read_fault);
    FailingWriter writer(write_fails_at, write_fault);
    ByteSource source(reader);
    ByteSink destination(writer);
    testing::StringSink messages;
    const Direction direction = detect_direction(source, messages.sink());
    const int status = run_conversion(direction, source, destination, messages.sink());
    return {status, writer.taken(), messages.text(), writer.writes_after_failure()};
}

RunResult convert_cleanly(std::string_view input) {
    return convert_through(input, kNever, ReadFault::end_of_file);
}

std::string example(const char* name) {
    std::ifstream in(std::filesystem::path(OPTSWAP_SOURCE_DIR) / "examples" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The warnings a clean run prints may come first (those the run got to);
// then the one message of the failure ends the messages.
::testing::AssertionResult ends_with_its_one_message(const RunResult& run, const RunResult& clean,
                                                   std::string_view message) {
    const std::string_view messages = run.messages;
    if (!messages.ends_with(message))
        return ::testing::AssertionFailure() << "messages " << ::testing::PrintToString(run.messages);
    const std::string_view warnings = messages.substr(0, messages.size() - message.size());
    if (!clean.messages.starts_with(warnings))
        return ::testing::AssertionFailure() << "warnings " << ::testing::PrintToString(warnings);
    return ::testing::AssertionSuccess();
}

class FaultInjection : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        input_ = example(GetParam());
        clean_ = convert_cleanly(input_);
        ASSERT_EQ(clean_.status, 0);
        ASSERT_FALSE(clean_.taken.empty());
        if (std::string_view(GetParam()) == "DAZOVI.CFG") {
            ASSERT_EQ(clean_.taken, example("OXCONFIG.OX"));  // the shipped pair
        }
        binary_ = input_.starts_with(testing::binary_header());
    }

    // The bytes the conversion asks for: an option file up to and including
    // its end; a binary file up to its end record's head, never its data.
    std::size_t bytes_read() const {
        return binary_ ? input_.size() - (2 /* the end record's data */) : input_.size() + 1;
    }

    // A binary file cut inside its header is read as an option file.
    std::string_view read_error_message(std::size_t fail_at) const {
        return binary_ && fail_at >= testing::kHeaderBytes ? testing::kEndOfSource : testing::kReadError;
    }

    std::string input_;
    RunResult clean_;
    bool binary_ = false;
};

TEST_P(FaultInjection, ReadErrorAtAnyByteEndsWithItsOneMessage) {
    for (std::size_t fail_at = 0; fail_at <= input_.size(); ++fail_at) {
        SCOPED_TRACE(fail_at);
        const RunResult run = convert_through(input_, fail_at, ReadFault::error);
        if (fail_at >= bytes_read()) {
            EXPECT_EQ(run, clean_);  // the failure lies behind everything read
            continue;
        }
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.taken, "");
        EXPECT_TRUE(ends_with_its_one_message(run, clean_, read_error_message(fail_at)));
    }
}

TEST_P(FaultInjection, EndOfFileAtAnyByteReadsAsTheShorterFile) {
    for (std::size_t fail_at = 0; fail_at <= input_.size(); ++fail_at) {
        SCOPED_TRACE(fail_at);
        const RunResult run = convert_through(input_, fail_at, ReadFault::end_of_file);
        EXPECT_EQ(run, convert_cleanly(input_.substr(0, fail_at)));
        // An option file cut short is still an option file; a binary file cut
        // behind its header has lost records.
        if (binary_ && fail_at >= testing::kHeaderBytes && fail_at < bytes_read()) {
            EXPECT_EQ(run.status, 255);
            EXPECT_EQ(run.taken, "");
            EXPECT_EQ(run.messages, testing::kEndOfSource);
        }
    }
}

TEST_P(FaultInjection, WriteFailureAtAnyByteEndsWithItsOneMessage) {
    for (const WriteFault fault : {WriteFault::short_write, WriteFault::refused, WriteFault::lost}) {
        for (std::size_t fail_at = 0; fail_at < clean_.taken.size(); ++fail_at) {
            SCOPED_TRACE(::testing::Message() << "fault " << static_cast<int>(fault) << " at " << fail_at);
            const RunResult run = convert_through(input_, kNever, ReadFault::end_of_file, fail_at, fault);
            EXPECT_EQ(run.status, 255);
            EXPECT_EQ(run.messages, clean_.messages + std::string(testing::kWriteError));
            // What landed is the start of the result, and nothing follows the failure.
            EXPECT_TRUE(clean_.taken.starts_with(run.taken));
            EXPECT_EQ(run.writes_after_failure, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, FaultInjection, ::testing::Values("DAZOVI.CFG", "OXCONFIG.OX"),
                         [](const auto& info) {
                             const std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace optswap
