// The destination file of a run. A regular file is never written in place
// while the conversion runs: the result goes to a new, unnamed file in the
// same directory, which is named and replaces the destination only once
// everything has been written, flushed to the disk and closed. A failed or
// killed run leaves the user's file as it was and no debris behind.
#pragma once

#include "io/byte_sink.hpp"

#include <climits>
#include <string>
#include <sys/stat.h>

namespace optswap {

enum class OpenOutcome { opened, failed, same_as_source };

// The calls that make the new file and finish a replace, so tests can make
// them fail.
struct ReplaceCalls {
    int (*make_unnamed_file)(int directory);  // a descriptor, or -1 with errno
    int (*rename_at)(int old_directory, const char* old_name, int new_directory,
                     const char* new_name);
    int (*close_file)(int fd);
};

ReplaceCalls system_replace_calls();

// The errno value for a destination name the system can never open for
// writing (empty, ending in "/" on a file that is not a directory, too
// long), or 0. Costs no more than one stat.
int unusable_name_error(const char* name);

// The destination owns its descriptor, the new file and the record of a
// named file that a signal handler removes. While one is open, it is the
// one remove_unfinished_file() sees.
class Destination final : public ByteWriter {
public:
    explicit Destination(ReplaceCalls calls = system_replace_calls()) : calls_(calls) {}
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;
    // Discards what is not committed.
    ~Destination() override;

    // Gets ready to write name without touching an existing file's
    // contents. On failed, error holds the errno value to report.
    OpenOutcome open(const char* name, const struct stat& source, int& error);

    // Writes the result: to the new file, to a special file or stream
    // directly, or, in place, into memory until commit.
    bool write_all(const std::uint8_t* data, std::size_t size) override;

    // Puts the result in place. False if any step failed; the destination
    // is then as it was before the run.
    bool commit();

    // Removes what the failed run made; an existing file stays as it was.
    void discard();

    // For the signal handler: removes a named file the run made and has not
    // yet put in place. Async-signal-safe.
    void remove_unfinished_file();

private:
    enum class WriteMode {
        stream,         // a descriptor the program inherited: /dev/stdout, /dev/fd/N...
        special_file,   // a device, FIFO or socket opened by its name: never removed
        new_file,       // a new file beside the destination, renamed over it on commit
        in_place,       // no new file can be made there: the result waits in memory
    };

    OpenOutcome open_stream(int inherited_fd, const struct stat& source, int& error);
    OpenOutcome open_special_file(const char* name, int& error);
    OpenOutcome open_regular_file(const std::string& path, const struct stat* existing, int& error);
    bool open_directory(const std::string& path, int& error);
    bool make_new_file(const struct stat* existing, int& error);
    bool make_named_file(int& error);
    bool give_name(const char* name);
    void start_writing_back(std::size_t size);
    bool commit_new_file();
    bool commit_in_place();
    bool close_descriptor();
    void record_unfinished(const char* name);

    ReplaceCalls calls_;
    int fd_ = -1;
    int directory_fd_ = -1;
    WriteMode mode_ = WriteMode::stream;
    bool replaces_ = false;  // an existing regular file is replaced
    std::uint64_t written_ = 0;       // bytes of the new file written so far
    std::uint64_t written_back_ = 0;  // of those, bytes sent to the disk already
    std::string base_name_;  // the destination's name in its directory, links resolved
    std::string result_;     // in place: the result until commit
    // The named file the run made in the destination's directory and has
    // not yet put in place, kept where a signal handler needs no
    // allocation; empty when there is none.
    char unfinished_name_[NAME_MAX + 1] = {};
};

// For a signal handler: removes the unfinished file of the open
// destination, if any. Async-signal-safe.
void remove_unfinished_file();

}  // namespace optswap
