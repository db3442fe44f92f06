// What a step of the program that can fail came to: done, or failed with the
// errno value that says why and, where the system gave one, its own code for
// the cause; opening a destination may also find that it is the source.
#pragma once

#include <cerrno>
#include <cstdint>

namespace optswap {

class [[nodiscard]] Result {
public:
    static Result done() { return Result(Kind::done, 0); }
    static Result failed(int error, std::uint32_t system_error = 0) {
        return Result(Kind::failed, error, system_error);
    }
    // Failed for the reason the last system call left in errno.
    static Result failed_with_errno() { return failed(errno); }
    static Result same_as_source() { return Result(Kind::same_as_source, 0); }
    // Done if a system call returned a descriptor or 0, else failed with its errno.
    static Result of_call(int returned) { return returned >= 0 ? done() : failed_with_errno(); }

    // True only when done: a failure whose errno value happens to be 0 is
    // still a failure.
    explicit operator bool() const { return kind_ == Kind::done; }
    bool is_same_as_source() const { return kind_ == Kind::same_as_source; }
    // The errno value of a failure.
    int error() const { return error_; }
    // The system's own code for a failure's cause (on Windows the value of
    // GetLastError), which may tell more than the errno value; 0 where the
    // system gave none.
    std::uint32_t system_error() const { return system_error_; }

private:
    enum class Kind { done, failed, same_as_source };

    Result(Kind kind, int error, std::uint32_t system_error = 0)
        : kind_(kind), error_(error), system_error_(system_error) {}

    Kind kind_;
    int error_;
    std::uint32_t system_error_;
};

}  // namespace optswap
