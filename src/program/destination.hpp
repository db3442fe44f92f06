// The destination file of a run. A regular file is never written in place:
// the result goes to a temporary file in the same directory, which replaces
// the destination only once everything has been written and closed, so a
// failed run leaves the user's file as it was and no debris behind.
#pragma once

#include "io/byte_sink.hpp"

#include <climits>
#include <string>
#include <sys/stat.h>

namespace optswap {

enum class OpenOutcome { opened, failed, same_as_source };

// The destination owns its descriptor, its temporary file and the record of
// the unfinished file that a signal handler removes. While one is open, it
// is the one remove_unfinished_file() sees.
class Destination final : public ByteWriter {
public:
    Destination() = default;
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;
    // Discards what is not committed.
    ~Destination() override;

    // Opens name for writing without yet touching an existing file's
    // contents. On failed, error holds the errno value to report.
    OpenOutcome open(const char* name, const struct stat& source, int& error);

    // Writes the result. In place, the old contents stay as they are until
    // the first write, so a run that fails before its output is flushed (any
    // output of up to a buffer's size) leaves the file unchanged.
    bool write_all(const std::uint8_t* data, std::size_t size) override;

    // Closes the destination and puts the result in place. False if the
    // close or the rename failed; the destination is then discarded.
    bool commit();

    // Closes the destination and removes what the failed run wrote: the
    // temporary file, or in place a destination already written over. A
    // special file stays.
    void discard();

    // For the signal handler: removes the file discard() would remove.
    // Async-signal-safe.
    void remove_unfinished_file();

private:
    enum class WriteMode {
        via_temporary,  // a temporary file renamed over the destination on success
        in_place,       // no temporary file could be made: the destination itself, rewritten
        special_file,   // a device, FIFO or stream such as /dev/stdout: written directly, never removed
    };

    OpenOutcome open_special_file(bool regular, int& error);
    OpenOutcome open_regular_file(const struct stat* existing, int& error);
    OpenOutcome open_in_place(int& error);
    bool make_temporary_beside(const struct stat* existing);
    bool cut_to_written_length();
    bool close_file();
    void set_unfinished_file(const std::string& path);

    int fd_ = -1;
    WriteMode mode_ = WriteMode::special_file;
    std::string path_;       // the file finally written, symbolic links resolved
    std::string temporary_;  // the temporary file, in via_temporary mode
    bool touched_ = false;   // in place: the first byte has been written over the old ones
    // The file a signal handler must remove, kept where the handler needs
    // no allocation; empty when there is none.
    char unfinished_file_[PATH_MAX + 1] = {};
};

// For a signal handler: removes the unfinished file of the open
// destination, if any. Async-signal-safe.
void remove_unfinished_file();

}  // namespace optswap
