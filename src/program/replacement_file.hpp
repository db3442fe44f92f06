// A new file beside the destination that takes its place once the whole
// result is in it: made, written, synced, named, closed and renamed over the
// destination. Until then the user's file stays as it was, and a failed or
// killed run leaves no debris behind.
#pragma once

#include "io/byte_sink.hpp"
#include "program/result.hpp"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace optswap {

// The calls that make the new file and finish a replace, so tests can make
// them fail.
struct ReplaceCalls {
    int (*make_unnamed_file)(int directory);  // a descriptor, or -1 with errno
    int (*rename_at)(int old_directory, const char* old_name, int new_directory,
                     const char* new_name);
    int (*close_file)(int fd);
};

ReplaceCalls system_replace_calls();

class ReplacementFile final : public ByteWriter {
public:
    explicit ReplacementFile(ReplaceCalls calls) : calls_(calls) {}
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile() override;

    // Makes the new file in directory, which stays open while this lives,
    // to become the file name there. existing is that file, if there is one:
    // the new file takes its owner and permission bits.
    Result make(int directory, std::string name, const struct stat* existing);

    bool write_all(const std::uint8_t* data, std::size_t size) override;

    // Puts the new file in the destination's place. On failure nothing of
    // it is left, and the destination is as it was.
    Result commit();

    // Removes the new file, if it is still there.
    void discard();

private:
    Result make_unnamed_file();
    Result make_named_file();
    void start_writing_back(std::size_t size);
    Result sync();
    Result give_name(const char* name);
    Result give_unnamed_file_a_name();
    Result close_file();
    bool named_as_destination() const;
    Result rename_over_destination();
    void record_unfinished(const char* name);
    // Async-signal-safe, for the handler of the termination signals.
    void remove_unfinished_file();
    static void remove_unfinished_file_of(void* replacement);

    ReplaceCalls calls_;
    int directory_ = -1;
    int fd_ = -1;
    std::string name_;       // the destination's name in the directory
    bool replaces_ = false;  // an existing file is replaced
    std::uint64_t written_ = 0;       // bytes written so far
    std::uint64_t written_back_ = 0;  // of those, bytes sent to the disk already
    // The named file in the directory that is not yet in the destination's
    // place, kept where a signal handler needs no allocation; empty when
    // there is none.
    char unfinished_name_[NAME_MAX + 1] = {};
};

}  // namespace optswap
