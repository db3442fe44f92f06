// What the end-to-end tests of the program share: a FIFO the test feeds to
// the running program and the runs that go through one, sources of each kind,
// runs that are refused or fail, a file system small enough to fill, sources
// that fail late, runs under a memory limit, the names of the program's own
// files, and runs under strace that watch or fail its system calls.
#pragma once

#include "support/case_name.hpp"
#include "support/program_run.hpp"
#include "support/run_samples.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <sys/mount.h>
#include <unistd.h>
#include <utility>
#include <variant>
#include <vector>

namespace optswap::testing {

inline void write_all(const FileDescriptor& fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = write(fd.get(), bytes.data(), bytes.size());
        ASSERT_GT(count, 0) << "write: " << std::strerror(errno);
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
}

class FifoTest : public ProgramTest {
protected:
    // Opens the FIFO for writing once the program has opened it for reading,
    // so the program cannot be left waiting for a writer that never comes.
    FileDescriptor writer_once_read(std::string_view name) const {
        FileDescriptor fd;
        eventually([&] {
            fd = FileDescriptor(open(path(name).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
            return fd || errno != ENXIO;
        });
        if (fd)
            fcntl(fd.get(), F_SETFL, 0);
        return fd;
    }
};

// A source and what a run makes of it.
struct SourceCase {
    std::string name;
    std::string source;
    std::string converted;  // what reaches the destination
    std::string out{};      // after the banner
    int status = 0;
};

inline void PrintTo(const SourceCase& source_case, std::ostream* os) { *os << source_case.name; }

// A source of each kind.
inline std::vector<SourceCase> option_text_and_binary_source() {
    return {
        {"option_text", std::string(kOptionText), option_text_as_binary()},
        {"binary_source", binary_source(), std::string(kBinaryAsText)},
    };
}

// Sources for a FIFO: more than the header test reads, and one that fails.
inline std::vector<SourceCase> fifo_cases() {
    return {
        {"option_text", std::string(kLongOptionText), option_text_as_binary()},
        {"binary_source", binary_source(), std::string(kBinaryAsText)},
        {"cut_binary_source", cut_binary_source(), "", std::string(kEndOfSource), 255},
    };
}

// A case of a table of runs: the run itself, or, for a run of megabytes,
// its name and the function that makes the rest when its test runs. Every
// test program builds all its tables at its start, copying each case many
// times.
class TableCase {
public:
    TableCase(RunCase run_case) : name(run_case.name), run_(std::move(run_case)) {}
    TableCase(std::string case_name, RunCase (*make)()) : name(std::move(case_name)), run_(make) {}

    RunCase made() const {
        if (const RunCase* run_case = std::get_if<RunCase>(&run_))
            return *run_case;
        RunCase run_case = std::get<RunCase (*)()>(run_)();
        run_case.name = name;
        return run_case;
    }

    std::string name;

private:
    std::variant<RunCase, RunCase (*)()> run_;
};

inline void PrintTo(const TableCase& table_case, std::ostream* os) { *os << table_case.name; }

// A table of runs, each made and checked by check().
class RunCaseTest : public ProgramTest, public ::testing::WithParamInterface<TableCase> {};

// A run that changes nothing: it says out and err and ends with status.
inline RunCase changing_nothing(std::string name, DirectoryListing before, std::vector<std::string> arguments,
                                std::string_view out, std::string_view err, int status, ChildSetup setup) {
    return {.name = std::move(name),
            .before = std::move(before),
            .arguments = std::move(arguments),
            .out = std::string(out),
            .err = std::string(err),
            .status = status,
            .setup = std::move(setup)};
}

// A run refused before anything is converted: report on standard error and
// status 3.
inline RunCase refused(std::string name, DirectoryListing before, std::vector<std::string> arguments,
                       std::string_view report, ChildSetup setup = {}) {
    return changing_nothing(std::move(name), std::move(before), std::move(arguments), "", report, 3,
                            std::move(setup));
}

// The same with the report of error opening a file.
inline RunCase refused(std::string name, DirectoryListing before, std::vector<std::string> arguments,
                       int error, ChildSetup setup = {}) {
    return refused(std::move(name), std::move(before), std::move(arguments), fopen_report(error),
                   std::move(setup));
}

// A wrong command line or a failed conversion: message after the banner
// and status 255.
inline RunCase failed(std::string name, DirectoryListing before, std::vector<std::string> arguments,
                      std::string_view message, ChildSetup setup = {}) {
    return changing_nothing(std::move(name), std::move(before), std::move(arguments), message, "", 255,
                            std::move(setup));
}

// run_case, refused as a destination the user may not open: nothing is
// made or changed.
inline RunCase denied(RunCase run_case) {
    run_case.err = fopen_report(EACCES);
    run_case.status = 3;
    run_case.changes = {};
    return run_case;
}

// run_case converting into destination instead, a link made to target.
inline RunCase reached_through(RunCase run_case, const std::string& destination, std::string target) {
    run_case.before[destination] = symbolic_link(std::move(target));
    run_case.arguments.back() = destination;
    return run_case;
}

// Users other than the one running the program, whose entries a sticky
// directory that everyone may write (as /tmp) may hold.
inline constexpr uid_t kOtherUser = 1234;
inline constexpr uid_t kDirectoryOwner = 4321;

// run_case, where permission bits must stop the user.
inline RunCase with_enforced_permissions(RunCase run_case) {
    run_case.needs_enforced_permissions = true;
    return run_case;
}

inline const std::string kText(kOptionText);

// A file system of one page, mounted for the test and gone after it.
class SmallFileSystem {
public:
    explicit SmallFileSystem(std::string mount_point, const char* options = "size=4k,mode=0755")
        : mount_point_(std::move(mount_point)) {
        mounted_ = mount("tmpfs", mount_point_.c_str(), "tmpfs", 0, options) == 0;
        error_ = errno;
    }
    ~SmallFileSystem() {
        if (mounted_)
            umount2(mount_point_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    int error() const { return error_; }

private:
    std::string mount_point_;
    bool mounted_ = false;
    int error_ = 0;
};

// A name of 250 letters: too long to take a suffix, so the new file beside
// it must have a short name of its own.
inline const std::string kLongName(250, 'n');

// A binary configuration file whose version draws the warning.
inline std::string odd_version_file() { return binary_header(0x05, 0x01) + end_record(); }

// The binary file of many_lines(5000), whose text outgrows every buffer,
// followed by an invalid record.
inline std::string invalid_after_many_lines() {
    std::string binary = many_lines(5000).binary;
    binary.insert(binary.size() - end_record().size(), number_record(133, 1));
    return binary;
}

// Whether the program and the tests are built with a sanitizer, which makes
// them slower and reserves much address space.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// Why the runs under an address-space limit are skipped under the emulator.
inline constexpr std::string_view kNoAddressSpaceLimitUnderEmulator =
    "qemu-user ignores the address-space limit set for the program";

// Runs under a memory limit, which leaves a sanitizer less address space
// than it reserves: skipped in a sanitizer build and under the emulator.
class MemoryLimitTest : public ProgramTest {
protected:
    void SetUp() override {
        if (kSanitized)
            GTEST_SKIP() << "a sanitizer reserves more address space than any limit leaves";
        if (kUnderEmulator)
            GTEST_SKIP() << kNoAddressSpaceLimitUnderEmulator;
    }
};

// Whether name is one the program gives its own files beside the
// destination: ".optswap-" and eight letters or digits.
inline bool is_named_file_name(const std::string& name) {
    static const std::regex kNamedFile(R"(\.optswap-[A-Za-z0-9]{8})");
    return std::regex_match(name, kNamedFile);
}

// The command line and setup that run the program under strace.
struct StraceRun {
    std::vector<std::string> arguments;
    ChildSetup setup;
};

// Runs the program under strace, which watches or fails its system calls:
// skipped where strace is not installed, and under the emulator.
class StraceTest : public ProgramTest {
protected:
    void SetUp() override {
        if (kUnderEmulator)
            GTEST_SKIP() << "strace would watch the emulator's system calls, not the program's";
        strace_ = tool_on_path("strace");
        if (!strace_)
            return skip_without_tool("strace");
    }

    // The run of the program of setup (the built one when it names none)
    // with arguments under strace with its options.
    StraceRun under_strace(std::vector<std::string> options, const std::vector<std::string>& arguments,
                           ChildSetup setup = {}) const {
        // LeakSanitizer cannot work under ptrace, and would end the run.
        options.insert(options.begin(), {"-qq", "-E", "ASAN_OPTIONS=detect_leaks=0"});
        options.push_back(setup.program.empty() ? std::string(OPTSWAP_PROGRAM) : setup.program);
        options.insert(options.end(), arguments.begin(), arguments.end());
        setup.program = *strace_;
        return {options, setup};
    }

    // A run of the program with arguments under strace, tracing the calls
    // named (strace's trace= list): what the run gave, and the trace.
    struct Traced {
        ProgramResult result;
        std::string trace;
    };
    Traced run_traced(const std::string& calls, const std::vector<std::string>& arguments,
                      ChildSetup setup = {}) {
        const std::string log = root() + ".trace";
        const StraceRun traced = under_strace({"-o", log, "-e", "trace=" + calls}, arguments, std::move(setup));
        Traced outcome{run(traced.arguments, {}, traced.setup), {}};
        std::ifstream in(log);
        outcome.trace.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        std::filesystem::remove(log);
        return outcome;
    }

    // The same where strace's fault injection, of the inject expression
    // fault, makes system calls fail.
    StraceRun injecting(const std::string& fault, const std::vector<std::string>& arguments,
                        ChildSetup setup = {}) const {
        return under_strace({"-o", "/dev/null", "-e", "inject=" + fault}, arguments, std::move(setup));
    }

private:
    std::optional<std::string> strace_;
};

// Whether strace could not trace at all, as where ptrace is not allowed.
inline bool strace_refused(const ProgramResult& result) {
    return result.exit_status != 0 && result.err.starts_with("strace: ") &&
           result.err.find("ptrace") != std::string::npos;
}

}  // namespace optswap::testing
