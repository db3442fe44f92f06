// One run of the program: the command line, the two files, the conversion
// between them, and the exit status it comes to.
#include "program/run.hpp"

#include "conversion/direction.hpp"
#include "conversion/run_conversion.hpp"
#include "io/checked_transfer.hpp"
#include "io/fd_io.hpp"
#include "program/command_line.hpp"
#include "program/destination.hpp"
#include "program/exit_status.hpp"
#include "program/failure_text.hpp"
#include "program/help.hpp"
#include "program/result.hpp"
#include "program/scripting_run.hpp"
#include "program/source_file.hpp"
#include "program/usable_name.hpp"

#include <array>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

namespace optswap {

namespace {

constexpr std::string_view kBanner =
    "Config Utility  Version 1.0  (c) 2026 The optswap developers\n";
// All that a wrong command line prints after the banner, and the first line
// of --help.
constexpr std::string_view kUsage = "Usage: OPTSWAP SrcFile [DstFile]\n";
constexpr std::string_view kSameFileMessage = "Source and destination are the same file\n";

// The run's buffers, in static storage: taking them from the heap and giving
// them back would cost more than converting a typical file.
struct RunBuffers {
    std::array<std::uint8_t, ByteSink::kBufferSize> messages;
    std::array<std::uint8_t, ByteSource::kBufferSize> source;
    std::array<std::uint8_t, ByteSink::kBufferSize> destination;
};
RunBuffers g_run_buffers;

class Console {
public:
    ByteSink& out() { return out_; }

    // Writes on standard error, after everything already said on standard
    // output. The one report a run can make there needs no buffer.
    void report(std::string_view text) {
        out_.flush();
        err_writer_.write_all(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }

private:
    FdWriter out_writer_{STDOUT_FILENO};
    FdWriter err_writer_{STDERR_FILENO};
    ByteSink out_{out_writer_, g_run_buffers.messages};
};

// --help: the usage, then what the program does; --version: its version.
void write_option_text(ByteSink& out, std::string_view option) {
    if (option == "--version") {
        out.write(kVersionText);
        return;
    }
    out.write(kUsage);
    out.write(kHelpText);
}

// Nothing has been created when this runs, so there is nothing to clean up.
int report_open_failure(Console& console, Result failure) {
    if (failure.is_same_as_source())
        console.report(kSameFileMessage);
    else
        console.report("fopen: " + failure_text(failure) + "\n");
    return kOpenFailureStatus;
}

// A source that is a regular file, opened at its start.
struct RegularFile {
    int fd;
    std::uint64_t size;
};

int convert(Direction direction, ByteSource& source, std::optional<RegularFile> file,
            ByteSink& destination, ByteSink& messages) {
    // A read error in the header is reported by the plain conversion.
    if (direction == Direction::text_to_binary && file && !source.error() &&
        worth_converting_in_pieces(file->size))
        return run_conversion_in_pieces(file->fd, file->size, destination, messages);
    return run_conversion(direction, source, destination, messages);
}

// Converts into the destination and keeps the result only if all of it,
// close included, was written.
int convert_into(Destination& destination, Direction direction, ByteSource& source,
                 std::optional<RegularFile> file, ByteSink& messages) {
    ByteSink sink(destination, g_run_buffers.destination);
    int status = convert(direction, source, file, sink, messages);
    if (status != kConvertedStatus) {
        destination.discard();
    } else if (!destination.commit()) {
        messages.write(kWriteErrorMessage);
        status = kFailedStatus;
    }
    return status;
}

int run(int argc, const char* const* argv, const DestinationCalls& calls) {
    Console console;
    console.out().write(kBanner);
    // Only as the one argument: "./--help" and two arguments always name files.
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "--version")) {
        write_option_text(console.out(), argv[1]);
        console.out().flush();
        return kConvertedStatus;
    }
    if (argc < 2 || argc > 3) {
        console.out().write(kUsage);
        console.out().flush();
        return kFailedStatus;
    }
    // Shown before any wait for a source that is a pipe, FIFO or terminal.
    console.out().flush();
    SourceFile source_file;
    if (Result opened = source_file.open(argv[1]); !opened)
        return report_open_failure(console, opened);
    // The header test comes before the destination is opened, so that its
    // warning precedes the report of a destination that cannot be. Only a
    // source that may keep the run waiting has a name that can never be
    // written refused before it is read.
    if (argc == 3 && source_file.reading_may_wait())
        if (Result usable = check_usable_name(argv[2]); !usable)
            return report_open_failure(console, usable);
    FdReader reader(source_file.fd());
    ByteSource source(reader, g_run_buffers.source);

    const Direction direction = detect_direction(source, console.out());
    const char* destination_name = argc == 3 ? argv[2] : default_destination_name(direction);
    Destination destination(calls);
    if (Result opened = destination.open(destination_name, source_file); !opened)
        return report_open_failure(console, opened);
    // The destination may be standard output too: what was said comes first.
    console.out().flush();

    std::optional<RegularFile> file;
    if (source_file.is_regular_file())
        file = RegularFile{source_file.fd(), source_file.size()};
    const int status = convert_into(destination, direction, source, file, console.out());
    source_file.close();
    console.out().flush();
    return status;
}

}  // namespace

int run_optswap(int argc, const char* const* argv) { return run_optswap(argc, argv, DestinationCalls{}); }

int run_optswap(int argc, const char* const* argv, const DestinationCalls& calls) {
    if (is_scripting_form(argc, argv))
        return run_scripting_form(argc, argv, calls);
    try {
        return run(argc, argv, calls);
    } catch (const std::bad_alloc&) {
        // Whatever the run had made is gone with its unwinding.
        const std::string_view message = kOutOfMemoryMessage;
        FdWriter(STDOUT_FILENO).write_all(reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
        return kFailedStatus;
    }
}

}  // namespace optswap
