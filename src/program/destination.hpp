// The destination file of a run, and the choice of how to write it. A
// regular file is never written in place while the conversion runs: the
// result goes to a new file beside it, which replaces it only once
// everything has been written (replacement_file.hpp; on Windows
// windows/destination.cpp), or, on POSIX systems where no new file can be
// made there, waits in memory or in TMPDIR to be written over it
// (in_place_rewrite.hpp), as it is where the file's name cannot take another
// file (a mount point). A failed or killed run leaves the user's file as it
// was. A descriptor the program inherited, a device, a FIFO, a pipe or a
// socket is written directly.
#pragma once

#include "io/byte_sink.hpp"
#include "program/result.hpp"
#include "program/source_file.hpp"
#if defined(_WIN32)
#include <windows.h>
#else
#include "program/destination_name.hpp"
#include "program/in_place_rewrite.hpp"
#include "program/replacement_file.hpp"

#include <fcntl.h>
#endif

#include <cstddef>
#include <cstdint>
#include <string>

namespace optswap {

#if defined(_WIN32)
// The calls that find the file to replace, make the new file and put it in
// its place, the close of every file the destination writes, and the clock
// and pause of the wait for a file in use, so tests can make them fail or
// pass time. Each is the Windows call of its name.
struct DestinationCalls {
    decltype(&GetFinalPathNameByHandleW) final_name = GetFinalPathNameByHandleW;  // of an existing file
    decltype(&CreateFileW) create_file = CreateFileW;                            // of the new file
    decltype(&FlushFileBuffers) flush_file = FlushFileBuffers;
    decltype(&CloseHandle) close_file = CloseHandle;
    decltype(&ReplaceFileW) replace_file = ReplaceFileW;
    decltype(&MoveFileExW) move_file = MoveFileExW;
    decltype(&DeleteFileW) delete_file = DeleteFileW;  // of the new file, on failure
    decltype(&GetTickCount64) tick_count = GetTickCount64;
    decltype(&Sleep) sleep = Sleep;
};
#else
// openat without the mode that only a new file takes.
inline int open_at(int directory, const char* name, int flags) { return ::openat(directory, name, flags); }

// The calls that replace a regular file, that close a destination written
// directly and that open an existing file by its name (openat: a regular
// file, to see that it may be written; a device or FIFO, to write it), so
// tests can make them fail or change the file.
struct DestinationCalls {
    ReplaceCalls replace{};
    int (*close_direct)(int fd) = ::close;
    int (*open_existing)(int directory, const char* name, int flags) = open_at;
};
#endif

class Destination final : public ByteWriter {
public:
    explicit Destination(DestinationCalls calls = {});
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;
    // Discards what is not committed.
    ~Destination() override;

    // Gets ready to write name without touching an existing file's
    // contents. Same as source where writing name would write over the
    // source.
    Result open(const char* name, const SourceFile& source);

    // Gets ready to write standard output as it is, as an inherited
    // descriptor is written: nothing is replaced, and commit closes the
    // destination's own descriptor of it. Same as source where standard
    // output is the source's own regular file or FIFO.
    Result open_standard_output(const SourceFile& source);

    bool write_all(const std::uint8_t* data, std::size_t size) override;

    // Puts the result in place. On failure the destination is as it was
    // before the run.
    Result commit();

    // Removes what the failed run made; an existing file stays as it was.
    void discard();

private:
#if defined(_WIN32)
    Result open_existing(HANDLE existing, const SourceFile& source);
    Result make_new_file();
    Result put_new_file_in_place();
    bool try_to_put_new_file_in_place(DWORD& error);
    void keep_replaced_attributes() const;
    Result close_file();
    void remove_new_file();
    static void remove_new_file_of(void* destination);

    DestinationCalls calls_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    bool direct_ = false;    // a device or pipe: written as it is
    bool replaces_ = false;  // an existing file is replaced
    DWORD replaced_attributes_ = 0;
    // The name given, then, once opened, the full name of the file it leads
    // to: the one replaced.
    std::wstring name_;
    // The new file in name_'s folder, until it takes its place;
    // empty when there is none. Read by the console's cleanup.
    std::wstring new_name_;
#else
    enum class WriteMode {
        direct,    // an inherited descriptor, or a device, FIFO or socket opened by its name
        new_file,  // a new file beside the destination, renamed over it on commit
        in_place,  // no new file can be made there: the result waits to be written over it
    };

    // What probing an existing regular file for writing came to: failed,
    // or done and still a regular file or no longer one.
    struct WriteProbe {
        Result result;
        bool regular;
    };

    Result open_direct(int inherited_fd, const struct stat& source);
    Result open_special_file(const NameInDirectory& file);
    WriteProbe probe_writing(const char* name) const;
    Result open_regular_file(const NameInDirectory& file, const struct stat* existing);
    Result open_directory(const NameInDirectory& file, struct stat& directory);
    Result open_new_file(const std::string& name, const struct stat* existing);
    Result open_in_place(const std::string& name);
    Result commit_new_file();
    Result close_direct();

    int (*close_direct_)(int fd);
    int (*open_existing_)(int directory, const char* name, int flags);
    WriteMode mode_ = WriteMode::direct;
    int fd_ = -1;            // written directly: never removed
    int directory_fd_ = -1;  // a regular file's directory, held open
    ReplacementFile replacement_;
    InPlaceRewrite in_place_;
#endif
};

}  // namespace optswap
