// The destination file of a run on Windows. A file on disk is never written
// in place: the result goes to a new file in its folder, flushed to the
// disk, which then takes its place, keeping the old file's attributes and
// security where the system can (ReplaceFileW). A failed or interrupted run
// leaves the user's file as it was and no new file behind. A device (NUL,
// CON, a serial port) or a pipe is written directly.
#pragma once

#include "io/byte_sink.hpp"
#include "program/result.hpp"
#include "program/source_file.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <windows.h>

namespace optswap {

// Failed, with the errno value to report, for a name that can never be
// written: empty, a folder, or in a folder that is missing.
Result check_usable_name(const char* name);

class Destination final : public ByteWriter {
public:
    Destination() = default;
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;
    // Discards what is not committed.
    ~Destination() override;

    // Gets ready to write name without touching an existing file's
    // contents. Same as source where writing name would write over the
    // source.
    Result open(const char* name, const SourceFile& source);

    bool write_all(const std::uint8_t* data, std::size_t size) override;

    // Puts the result in place. On failure the destination is as it was
    // before the run.
    Result commit();

    // Removes what the failed run made; an existing file stays as it was.
    void discard();

private:
    Result open_existing(HANDLE existing, const SourceFile& source);
    Result make_new_file();
    Result put_new_file_in_place();
    void keep_replaced_attributes() const;
    Result close_file();
    void remove_new_file();
    static void remove_new_file_of(void* destination);

    HANDLE file_ = INVALID_HANDLE_VALUE;
    bool direct_ = false;    // a device or pipe: written as it is
    bool replaces_ = false;  // an existing file is replaced
    DWORD replaced_attributes_ = 0;
    std::wstring name_;
    // The new file in the destination's folder, until it takes its place;
    // empty when there is none. Read by the console's cleanup.
    std::wstring new_name_;
};

}  // namespace optswap
