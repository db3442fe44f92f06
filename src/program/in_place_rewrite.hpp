// The last way to write a regular file, where no new file can be made beside
// it (a directory the user may not write, another user's sticky directory, no
// free inode): the file itself, read and written. The result waits in memory
// until the commit writes it over the old bytes, which are read first so
// that they can be put back should the new ones not all land.
#pragma once

#include "io/byte_sink.hpp"
#include "program/result.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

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

    // Rewrites the file with the result, whole or not at all. The signals
    // that end a run wait until it is done.
    Result commit();

    // Leaves the file as it was.
    void discard();

private:
    Result read_old_bytes(std::string& old_bytes);
    Result write_new_bytes();
    void put_back(const std::string& old_bytes);

    int fd_ = -1;
    std::string result_;
};

}  // namespace optswap
