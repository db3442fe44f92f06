// The destination file of a run. A regular file is never written in place:
// the result goes to a temporary file in the same directory, which replaces
// the destination only once everything has been written and closed, so a
// failed run leaves the user's file as it was and no debris behind.
#pragma once

#include "driver/byte_sink.hpp"

#include <string>
#include <sys/stat.h>

namespace optswap {

enum class WriteMode {
    via_temporary,  // a temporary file renamed over the destination on success
    in_place,       // no temporary file could be made: the destination itself, rewritten
    special_file,   // a device, FIFO or stream such as /dev/stdout: written directly, never removed
};

struct Destination {
    int fd = -1;
    WriteMode mode = WriteMode::special_file;
    std::string path;       // the file finally written, symbolic links resolved
    std::string temporary;  // the temporary file, in via_temporary mode
    bool touched = false;   // in place: the first byte has been written over the old ones
};

// Writes the result into the destination. In place, the old contents stay
// as they are until the first write, so a run that fails before its output
// is flushed (any output of up to a buffer's size) leaves the file unchanged.
class DestinationWriter final : public ByteWriter {
public:
    explicit DestinationWriter(Destination& destination) : destination_(destination) {}
    bool write_all(const std::uint8_t* data, std::size_t size) override;

private:
    Destination& destination_;
};

enum class OpenOutcome { opened, failed, same_as_source };

// Opens name for writing without yet touching an existing file's contents.
// On failed, error holds the errno value to report.
OpenOutcome open_destination(const char* name, const struct stat& source, Destination& out,
                             int& error);

// Closes the destination and puts the result in place. False if the close or
// the rename failed; the destination is then discarded.
bool commit_destination(Destination& destination);

// Closes the destination and removes what the failed run wrote: the temporary
// file, or in place a destination already written over. A special file stays.
void discard_destination(Destination& destination);

// For a signal handler: removes the file discard_destination would remove.
// Async-signal-safe.
void remove_unfinished_file();

}  // namespace optswap
