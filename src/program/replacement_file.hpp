// A new file beside the destination that takes its place once the whole
// result is in it, as durably as the system allows: written, synced, named,
// closed and renamed over the destination, whose directory is synced last.
// Until the rename the user's file stays as it was, and a failed or killed
// run leaves no debris behind.
#pragma once

#include "io/byte_sink.hpp"
#include "program/carried_attributes.hpp"
#include "program/file_sync.hpp"
#include "program/result.hpp"
#include "program/temporary_file.hpp"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace optswap {

// What puts the directory's entries on the disk after the rename, opened
// before the new file is closed: the directory itself, opened for reading;
// where the user may not read it, the new file, whose whole file system is
// synced then (syncfs), on systems that can; else nothing, and the sync
// fails with the error that says why.
struct DirectorySync {
    int fd = -1;
    bool whole_file_system = false;
    int error = 0;  // why there is no descriptor
};

// Opens it for the directory held by directory, in which file is open.
DirectorySync open_directory_sync(int directory, int file);

// Syncs it: 0, or -1 with errno.
int sync_directory(const DirectorySync& sync);

// The calls that make the new file and finish a replace, so tests can
// watch their order and make them fail. Each returns what the system call
// of its name does (sync_file: fsync).
struct ReplaceCalls {
    int (*make_unnamed_file)(int directory) = make_unnamed_file_in;
    int (*sync_file)(int fd) = sync_to_disk;
    int (*link_at)(int old_directory, const char* old_name, int new_directory, const char* new_name,
                   int flags) = ::linkat;
    int (*close_file)(int fd) = ::close;
    int (*rename_at)(int old_directory, const char* old_name, int new_directory,
                     const char* new_name) = ::renameat;
    int (*sync_directory)(const DirectorySync& sync) = optswap::sync_directory;
};

class ReplacementFile final : public ByteWriter {
public:
    explicit ReplacementFile(ReplaceCalls calls = {}) : calls_(calls) {}
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile() override;

    // Makes the new file in directory, which stays open while this lives,
    // to become the file name there. existing is that file, if there is one:
    // the new file takes its owner and permission bits at the commit, and
    // its ACL and extended attributes (carried_attributes.hpp) now and again
    // then. Failed, with nothing made, where one of those cannot be carried.
    Result make(int directory, std::string name, const struct stat* existing);

    bool write_all(const std::uint8_t* data, std::size_t size) override;

    // Puts the new file in the destination's place. On failure nothing of
    // it is left, and the destination is as it was, but when only the sync
    // of the directory fails: the new file has replaced it then. From the
    // rename on, every termination signal waits until the process ends.
    Result commit();

    // The name in the directory the new file is to take.
    const std::string& destination_name() const { return name_; }

    // After a commit whose rename the destination refused with EBUSY, as a
    // mount point does: the result, open for reading, its new file removed.
    // -1 otherwise. Closed by discard().
    int refused_result() const { return fd_; }

    // Removes the new file, if it is still there.
    void discard();

private:
    Result make_unnamed_file();
    Result make_named_file();
    Result carry_attributes();
    void start_writing_back(std::size_t size);
    Result give_name(const char* name);
    Result give_unnamed_file_a_name();
    Result close_file();
    bool named_as_destination() const;
    Result put_in_place();
    Result name_and_close();
    void keep_refused_result();
    Result rename_over_destination();
    Result sync_destination_directory();
    void close_directory_sync();
    void record_unfinished(const char* name);
    // Async-signal-safe, for the handler of the termination signals.
    void remove_unfinished_file();
    static void remove_unfinished_file_of(void* replacement);

    ReplaceCalls calls_;
    int directory_ = -1;
    int fd_ = -1;
    std::string name_;       // the destination's name in the directory
    bool replaces_ = false;  // an existing file is replaced
    struct stat replaced_ {};  // that file, whose owner and mode the new one takes
    CarriedAttributes attributes_;  // and what else of it the new one carries
    std::uint64_t written_ = 0;       // bytes written so far
    std::uint64_t written_back_ = 0;  // of those, bytes sent to the disk already
    DirectorySync directory_sync_{};  // from the naming of the new file to the end of the commit
    // The named file in the directory that is not yet in the destination's
    // place, kept where a signal handler needs no allocation; empty when
    // there is none.
    char unfinished_name_[NAME_MAX + 1] = {};
};

}  // namespace optswap
