// The last way to write a regular file, where no new file can be made beside
// it (a directory the user may not write, another user's sticky directory, no
// free inode): the file itself, read and written. The result waits, in
// memory while it is small and in a scratch file in TMPDIR beyond that,
// until the commit writes it over the old bytes, which are kept the same way
// first so that they can be put back should the new ones not all land.
#pragma once

#include "io/byte_sink.hpp"
#include "program/held_bytes.hpp"
#include "program/result.hpp"

#include <cstddef>
#include <cstdint>

namespace optswap {

class InPlaceRewrite final : public ByteWriter {
public:
    InPlaceRewrite() = default;
    InPlaceRewrite(const InPlaceRewrite&) = delete;
    InPlaceRewrite& operator=(const InPlaceRewrite&) = delete;
    ~InPlaceRewrite() override { discard(); }

    // Opens the file name in directory to be rewritten.
    Result open(int directory, const char* name);

    // Keeps the bytes until the commit.
    bool write_all(const std::uint8_t* data, std::size_t size) override;
    // Keeps the whole file fd, read from its start, as the result.
    Result keep_result_of(int fd);

    // Rewrites the file with the result, whole or not at all, while no other
    // run rewrites it. From its first write on, every termination signal
    // waits until the process ends.
    Result commit();

    // Leaves the file as it was.
    void discard();

private:
    Result lock_whole_file();
    Result write_new_bytes();
    void put_back_old_bytes();

    int fd_ = -1;
    HeldBytes result_;
    HeldBytes old_bytes_;
};

}  // namespace optswap
