// The scripting form's run: the command line's options, the source read
// from a file that can be read twice (for the lines and columns of its
// findings), the result judged before it is kept, and every finding on
// standard error.
#include "program/scripting_run.hpp"

#include "conversion/diagnosed_conversion.hpp"
#include "findings/finding.hpp"
#include "in_pieces/text_to_binary_in_pieces.hpp"
#include "io/checked_transfer.hpp"
#include "io/conversion_abort.hpp"
#include "io/fd_io.hpp"
#include "io/processors.hpp"
#include "program/command_line.hpp"
#include "program/destination.hpp"
#include "program/diagnostic_line.hpp"
#include "program/exit_status.hpp"
#include "program/failure_text.hpp"
#include "program/help.hpp"
#include "program/held_bytes.hpp"
#include "program/result.hpp"
#include "program/source_file.hpp"
#include "program/usable_name.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace optswap {

namespace {

// The codes of what the program itself finds, beside the conversion's.
constexpr std::string_view kUsageCode = "usage";
constexpr std::string_view kOpenFailedCode = "open-failed";
constexpr std::string_view kSameFileCode = "same-file";
constexpr std::string_view kWrongDirectionCode = "wrong-direction";

// A file converted in pieces is walked for its findings' lines in ranges
// of about this size, at most this many for each processor.
constexpr std::uint64_t kWalkRangeSize = std::uint64_t{1} << 20;
constexpr std::uint64_t kWalkRangesPerProcessor = 8;

// A classic message as the text of a line: without its line end.
std::string_view without_line_end(std::string_view message) {
    return message.substr(0, message.find('\n'));
}

DiagnosticFields program_diagnostic(std::string_view code, std::string_view message,
                                    Severity severity = Severity::error) {
    return DiagnosticFields{severity, code, 0, 0, 0, message};
}

// The same with a code the conversions use too.
DiagnosticFields program_diagnostic(FindingCode code, std::string_view message) {
    const FindingRow& row = finding_row(code);
    return program_diagnostic(row.name, message, row.severity);
}

// The lines on standard error, buffered until the run ends.
class ErrorLines {
public:
    explicit ErrorLines(LineFormat format) : format_(format) {}
    ~ErrorLines() { lines_.flush(); }
    ErrorLines(const ErrorLines&) = delete;
    ErrorLines& operator=(const ErrorLines&) = delete;

    void add(Location location, std::string_view file, const DiagnosticFields& diagnostic) {
        add(DiagnosticLines(format_, location, file), diagnostic);
    }
    void add(const DiagnosticLines& form, const DiagnosticFields& diagnostic) { form.write(lines_, diagnostic); }
    // Lines made elsewhere, each ended by a line feed.
    void add_lines(std::string_view lines) { lines_.write(lines); }
    LineFormat format() const { return format_; }

    // A wrong command line: why, and the usage.
    int usage_error(std::string_view reason) {
        add(Location::program, {}, program_diagnostic(kUsageCode, reason));
        const std::string usage = "usage: " + std::string(kScriptingCommand);
        add(Location::program, {}, program_diagnostic(kUsageCode, usage, Severity::note));
        return kFailedStatus;
    }

    // A file that cannot be opened, or a destination that is the source.
    int open_failure(std::string_view file, Result failure) {
        if (failure.is_same_as_source())
            add(Location::file, file,
                program_diagnostic(kSameFileCode, "source and destination are the same file"));
        else
            add(Location::file, file,
                program_diagnostic(kOpenFailedCode, "cannot open: " + failure_text(failure)));
        return kOpenFailureStatus;
    }

private:
    LineFormat format_;
    FdWriter writer_{STDERR_FILENO};
    ByteSink lines_{writer_};
};

// Lines kept in a buffer of their own, made on any thread, until they are
// added to the ErrorLines in their turn. Each on a cache line of its own:
// the threads that make the lines of neighbouring ranges would otherwise
// pass one cache line between them at every diagnostic.
class alignas(64) BufferedLines {
public:
    void add(const DiagnosticLines& form, const DiagnosticFields& diagnostic) { form.append(text, diagnostic); }
    LineBuffer text;
};

// Passes the lines of walked ranges on to the ErrorLines in the order of
// the ranges, each as soon as its turn comes, from whichever thread walked
// it, and frees its buffer then: a check holds the lines of a few ranges at
// a time, not those of the whole file. One thread writes at a time; the
// others only say that their range is done, and the writer takes it in turn.
class LinesInTurn {
public:
    LinesInTurn(ErrorLines& lines, std::vector<BufferedLines>& buffers)
        : lines_(lines), buffers_(buffers), done_(buffers.size()) {}

    void done(std::size_t range) {
        std::unique_lock lock(mutex_);
        done_[range] = true;
        if (writing_)
            return;
        writing_ = true;
        while (next_ < buffers_.size() && done_[next_]) {
            BufferedLines& buffer = buffers_[next_++];
            lock.unlock();
            lines_.add_lines(buffer.text.text());
            buffer.text = LineBuffer();
            lock.lock();
        }
        writing_ = false;
    }

private:
    ErrorLines& lines_;
    std::vector<BufferedLines>& buffers_;
    std::vector<char> done_;
    std::size_t next_ = 0;  // the first range whose lines are not written yet
    bool writing_ = false;
    std::mutex mutex_;
};

// Whether diagnostic is a failed write: its severity settles it for
// nearly every finding, without a look at the code.
bool is_write_error(const DiagnosticFields& diagnostic) {
    const FindingRow& row = finding_row(FindingCode::write_error);
    return diagnostic.severity == row.severity && diagnostic.code == row.name;
}

// The lines of a conversion's findings, made by Lines (ErrorLines or
// BufferedLines), and whether one of them is more than a note. On a cache
// line of its own, as the BufferedLines are, for the ranges walked at once.
template <class Lines>
class alignas(64) FindingLines final : public DiagnosticSink {
public:
    FindingLines(Lines& lines, LineFormat format, Location location, std::string_view file,
                 std::string_view destination)
        : lines_(lines), source_lines_(format, location, file),
          destination_lines_(format, Location::file, destination) {}

    void add(const DiagnosticFields& diagnostic) override {
        // A failed write is the destination's, wherever the source stood.
        lines_.add(is_write_error(diagnostic) ? destination_lines_ : source_lines_, diagnostic);
        warned_ = warned_ || diagnostic.severity != Severity::note;
    }
    bool warned() const { return warned_; }

private:
    Lines& lines_;
    DiagnosticLines source_lines_;
    DiagnosticLines destination_lines_;
    bool warned_ = false;
};

// Reads a file from an offset on, at offsets of its own: the source can be
// read again from its start whatever its file position.
class ReaderFrom final : public ByteReader {
public:
    ReaderFrom(int fd, std::uint64_t offset) : fd_(fd), offset_(offset) {}

    std::ptrdiff_t read_some(std::uint8_t* buffer, std::size_t size) override {
        const std::ptrdiff_t count = read_at(fd_, buffer, size, offset_);
        if (count > 0)
            offset_ += static_cast<std::uint64_t>(count);
        return count;
    }

private:
    int fd_;
    std::uint64_t offset_;
};

// Takes what --check converts, which is never kept.
class NoWriter final : public ByteWriter {
public:
    bool write_all(const std::uint8_t*, std::size_t) override { return true; }
};

// Holds what --strict converts until the run is judged.
class HeldWriter final : public ByteWriter {
public:
    bool write_all(const std::uint8_t* data, std::size_t size) override {
        return static_cast<bool>(held.append(data, size));
    }
    HeldBytes held;
};

bool is_stream(std::string_view name) { return name == kStreamName; }

// One run of the scripting form, with its command line read. Its buffers
// come from the heap: in static storage they would take address space
// from every run of the classic form.
class ScriptingRun {
public:
    ScriptingRun(const ScriptingOptions& options, ErrorLines& lines, const DestinationCalls& calls)
        : options_(options), lines_(lines), destination_(calls) {}

    int run() {
        if (const int status = open_source(); status != kConvertedStatus)
            return status;
        ReaderFrom reader(source_file_.fd(), source_file_.start());
        ByteSource source(reader);
        direction_ = detect_direction(source, findings_);
        if (options_.to && *options_.to != direction_)
            return refuse_direction();
        if (!options_.check)
            if (Result opened = open_destination(); !opened) {
                report_findings();
                return lines_.open_failure(destination_name(), opened);
            }
        return convert(source);
    }

private:
    // Opens the source and makes sure it can be read twice.
    int open_source() {
        const std::string& name = options_.source;
        const Result opened =
            is_stream(name) ? source_file_.open_standard_input() : source_file_.open(name.c_str());
        if (!opened)
            return lines_.open_failure(name, opened);
        // As in the classic form: a name that can never be written is
        // refused before a source that may keep the run waiting is read.
        if (options_.destination && !is_stream(*options_.destination) && source_file_.reading_may_wait())
            if (Result usable = check_usable_name(options_.destination->c_str()); !usable)
                return lines_.open_failure(*options_.destination, usable);
        if (source_file_.is_regular_file())
            return kConvertedStatus;
        const SourceFile::ScratchCopy copied = source_file_.copy_to_scratch_file();
        if (copied.result)
            return kConvertedStatus;
        const std::string reason = failure_text(copied.result);
        if (copied.reading_failed) {
            lines_.add(Location::file, name,
                       program_diagnostic(FindingCode::read_error, "cannot read: " + reason));
            return kFailedStatus;
        }
        lines_.add(Location::file, name,
                   program_diagnostic(kOpenFailedCode, "cannot make a scratch copy: " + reason));
        return kOpenFailureStatus;
    }

    int refuse_direction() {
        report_findings();
        const std::string reason = "the source converts to " + std::string(result_form_name(direction_)) +
                                   ", not to " + std::string(result_form_name(*options_.to));
        lines_.add(Location::file, options_.source, program_diagnostic(kWrongDirectionCode, reason));
        return kRefusedStatus;
    }

    std::string destination_name() const {
        return options_.destination ? *options_.destination : default_destination_name(direction_);
    }

    Result open_destination() {
        const std::string name = destination_name();
        return is_stream(name) ? destination_.open_standard_output(source_file_)
                               : destination_.open(name.c_str(), source_file_);
    }

    ByteWriter& conversion_target() {
        if (options_.check)
            return no_writer_;
        if (options_.strict)
            return held_writer_;
        return destination_;
    }

    int convert(ByteSource& source) {
        ByteSink sink(conversion_target());
        in_pieces_ = in_pieces(source);
        const int converted = in_pieces_
                                  ? run_conversion_in_pieces(source_file_.fd(), source_file_.size(), sink, findings_)
                                  : run_conversion(direction_, source, sink, findings_);
        const bool warned = report_findings();
        if (converted != kConvertedStatus) {
            destination_.discard();
            return kFailedStatus;
        }
        if (options_.check || (options_.strict && warned)) {
            destination_.discard();
            return warned ? kRefusedStatus : kConvertedStatus;
        }
        return keep_result();
    }

    // A large option file of its own on the disk is converted in pieces, as
    // in the classic form; a read error in the header is the plain
    // conversion's to report.
    bool in_pieces(const ByteSource& source) const {
        return direction_ == Direction::text_to_binary && source_file_.is_regular_file() &&
               source_file_.start() == 0 && !source.error() && worth_converting_in_pieces(source_file_.size());
    }

    // Puts the result in place, the held one first where --strict held it.
    int keep_result() {
        Result kept = options_.strict ? held_writer_.held.write_to(destination_) : Result::done();
        if (kept)
            kept = destination_.commit();
        if (kept)
            return kConvertedStatus;
        destination_.discard();
        lines_.add(Location::file, destination_name(),
                   program_diagnostic(FindingCode::write_error, without_line_end(kWriteErrorMessage)));
        return kFailedStatus;
    }

    // Writes the lines of the findings so far, placed in the source read
    // again from its start; true when one of them is more than a note.
    bool report_findings() {
        ReaderFrom reader(source_file_.fd(), source_file_.start());
        ByteSource again(reader);
        const Location location =
            direction_ == Direction::text_to_binary ? Location::option_file : Location::binary_source;
        const std::string destination = destination_name();
        if (in_pieces_)
            return report_findings_in_ranges(again, destination);
        FindingLines lines(lines_, lines_.format(), location, options_.source, destination);
        report_diagnostics(std::move(findings_.chunks()), direction_, again, lines);
        findings_.chunks().clear();
        return lines.warned();
    }

    // The same for a file converted in pieces: its ranges are walked and
    // their lines made at once, and written in their order as they are done.
    bool report_findings_in_ranges(ByteSource& again, std::string_view destination) {
        const std::uint64_t size = source_file_.size();
        const std::size_t count = static_cast<std::size_t>(
            std::clamp<std::uint64_t>(size / kWalkRangeSize, 1, kWalkRangesPerProcessor * usable_processors()));
        std::vector<BufferedLines> buffers(count);
        std::vector<FindingLines<BufferedLines>> ranges;
        ranges.reserve(count);
        std::vector<DiagnosticSink*> sinks;
        for (BufferedLines& buffer : buffers) {
            ranges.emplace_back(buffer, lines_.format(), Location::option_file, options_.source, destination);
            sinks.push_back(&ranges.back());
        }
        LinesInTurn in_turn(lines_, buffers);
        report_option_diagnostics_in_ranges(std::move(findings_.chunks()), again, source_file_.fd(), size, sinks,
                                            [&in_turn](std::size_t range) { in_turn.done(range); });
        findings_.chunks().clear();
        return std::any_of(ranges.begin(), ranges.end(), [](const auto& range) { return range.warned(); });
    }

    const ScriptingOptions& options_;
    ErrorLines& lines_;
    SourceFile source_file_;
    Destination destination_;
    Direction direction_ = Direction::text_to_binary;
    FindingList findings_;
    bool in_pieces_ = false;  // the conversion ran in pieces
    NoWriter no_writer_;
    HeldWriter held_writer_;
};

int run(int argc, const char* const* argv, const DestinationCalls& calls, LineFormat format) {
    const ScriptingCommandLine line = read_scripting_command_line(argc, argv);
    ErrorLines lines(format);
    if (line.usage_error)
        return lines.usage_error(*line.usage_error);
    return ScriptingRun(line.options, lines, calls).run();
}

}  // namespace

int run_scripting_form(int argc, const char* const* argv, const DestinationCalls& calls) {
    const LineFormat format = asks_for_json_lines(argc, argv) ? LineFormat::json : LineFormat::text;
    try {
        return run(argc, argv, calls, format);
    } catch (const std::bad_alloc&) {
        // Made on the stack: the heap may have nothing left to give.
        const FindingRow& row = finding_row(FindingCode::out_of_memory);
        std::array<char, 256> buffer;
        const std::string_view line =
            diagnostic_line_in(buffer, format, Location::program, {},
                               {row.severity, row.name, 0, 0, 0, without_line_end(kOutOfMemoryMessage)});
        FdWriter(STDERR_FILENO).write_all(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
        return kFailedStatus;
    }
}

}  // namespace optswap
