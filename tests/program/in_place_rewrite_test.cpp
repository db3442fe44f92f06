// Rewriting in place, end to end, where no new file can be made beside the
// destination or its name takes no other file (a mount point): the file is
// rewritten whole, or left as it was, whatever TMPDIR holds, the syncs and
// the memory limit do, and however many runs rewrite it at once.
#include "program_fixtures.hpp"
#include "support/program_run.hpp"
#include "support/run_samples.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace optswap {
namespace {

using namespace testing;

// A source, and the file in locked/ the runs convert it over.
struct InPlaceSource {
    std::string name;
    std::string bytes;
    std::string destination;
    std::string converted;  // what the destination then holds; nothing where the run fails
};

InPlaceSource option_text() { return {"settings.txt", kText, "locked/out.ox", option_text_as_binary()}; }

InPlaceSource cut_source() { return {"cut.bin", cut_binary_source(), "locked/out.txt", ""}; }

// Its text is more than a buffer holds.
InPlaceSource many_lines_source() {
    return {"many.bin", many_lines(5000).binary, "locked/out.cfg", many_lines(5000).text};
}

// Results of exactly 64 KiB and of a byte more: 3640 lines of 18 bytes and
// one of 16 or 17.
InPlaceSource result_of_size(std::string_view last_name) {
    std::string binary = many_lines(3640).binary;
    binary.insert(binary.size() - end_record().size(), string_record(301, last_name, 68));
    return {"edge.bin", binary, "locked/out.cfg", many_lines(3640).text + "-I" + std::string(last_name) + "\r\n"};
}

InPlaceSource result_of_64_KiB() { return result_of_size("include/abcd"); }
InPlaceSource result_of_64_KiB_and_a_byte() { return result_of_size("include/abcde"); }

InPlaceSource invalid_after_many_lines_source() {
    return {"bad.bin", invalid_after_many_lines(), "locked/out.cfg", ""};
}

// The source beside its destination of old contents (bits 0640) in a
// directory where no new file can be made, so the destination is written
// in place.
RunCase in_place_run(std::string name, const InPlaceSource& source, std::string old_contents,
                     ChildSetup setup) {
    return {.name = std::move(name),
            .before = {{source.name, file(source.bytes)},
                       {"locked", directory(0555)},
                       {source.destination, file(std::move(old_contents), 0640)}},
            .arguments = {source.name, source.destination},
            .needs_enforced_permissions = true,
            .setup = std::move(setup)};
}

// A run that rewrites the destination whole.
RunCase rewritten(std::string name, const InPlaceSource& source, std::string old_contents = "old\n",
                  ChildSetup setup = {}) {
    RunCase run_case = in_place_run(std::move(name), source, std::move(old_contents), std::move(setup));
    run_case.changes = {{source.destination, file(source.converted, 0640)}};
    return run_case;
}

// A run that fails with message and leaves the destination as it was.
RunCase kept(std::string name, const InPlaceSource& source, std::string_view message,
             std::string old_contents = "old\n", ChildSetup setup = {}) {
    RunCase run_case = in_place_run(std::move(name), source, std::move(old_contents), std::move(setup));
    run_case.out = std::string(message);
    run_case.status = 255;
    return run_case;
}

class InPlace : public RunCaseTest {};

TEST_P(InPlace, PrintsExitsAndLeavesExactlyTheseFiles) { check(GetParam().made()); }

INSTANTIATE_TEST_SUITE_P(
    Permissions, InPlace,
    ::testing::Values(
        // No temporary file can be made there, so the file is written in place.
        rewritten("writable_file_in_an_unwritable_directory", option_text()),
        rewritten("in_place_leaves_no_tail_of_a_longer_old_file", option_text(), std::string(5000, 'x')),
        // The output is still in the buffer when the conversion fails.
        kept("in_place_failure_leaves_the_file_unchanged", cut_source(), kEndOfSource)),
    case_name);

// Past the first buffer, and under a file-size limit.
INSTANTIATE_TEST_SUITE_P(
    HostileMachine, InPlace,
    ::testing::Values(
        // In place the old contents are written back when the new ones do not all land.
        kept("file_size_limit_in_place_keeps_the_old_file", option_text(), kWriteError, "old\n",
             {.file_size_limit = 1000}),
        rewritten("in_place_after_64_KiB_of_text", many_lines_source()),
        kept("in_place_failure_after_64_KiB_keeps_the_old_file", invalid_after_many_lines_source(),
             kInvalidItem)),
    case_name);

// The result and the old contents wait in memory while small and in TMPDIR
// beyond 64 KiB, in files gone once the run ends. Where TMPDIR cannot
// hold them the run fails, and the destination is as it was.
const std::string kLargeOldContents(100 * 1024, 'o');

const ChildSetup kNoTemporaryDirectory{.temporary_directory = "nowhere"};

// A result of 90,000 bytes over old contents of 100 KiB, both in TMPDIR.
RunCase large_result_in_tmpdir(std::string name, ChildSetup setup) {
    setup.temporary_directory = "tmp";
    RunCase run_case = rewritten(std::move(name), many_lines_source(), kLargeOldContents, std::move(setup));
    run_case.before["tmp"] = directory(0700);
    return run_case;
}

INSTANTIATE_TEST_SUITE_P(
    TemporaryDirectory, InPlace,
    ::testing::Values(
        large_result_in_tmpdir("large_result_waits_in_tmpdir", {}),
        // Named there, and removed at once.
        large_result_in_tmpdir("large_result_waits_in_tmpdir_without_unnamed_files",
                               {.without_unnamed_files = true}),
        large_result_in_tmpdir("large_result_waits_in_tmpdir_without_a_random_source",
                               {.without_unnamed_files = true, .without_random_source = true}),
        rewritten("small_result_and_old_contents_need_no_tmpdir", option_text(), "old\n",
                  kNoTemporaryDirectory),
        kept("large_result_fails_without_a_tmpdir", many_lines_source(), kWriteError, "old\n",
             kNoTemporaryDirectory),
        kept("large_old_contents_fail_without_a_tmpdir", option_text(), kWriteError, kLargeOldContents,
             kNoTemporaryDirectory),
        // Exactly 64 KiB still fit in memory; a byte more does not.
        rewritten("result_of_exactly_64_KiB_needs_no_tmpdir", result_of_64_KiB(), "old\n",
                  kNoTemporaryDirectory),
        kept("result_of_64_KiB_and_a_byte_fails_without_a_tmpdir", result_of_64_KiB_and_a_byte(), kWriteError,
             "old\n", kNoTemporaryDirectory),
        rewritten("old_contents_of_exactly_64_KiB_need_no_tmpdir", option_text(), std::string(64 * 1024, 'o'),
                  kNoTemporaryDirectory),
        // An empty TMPDIR is no directory: the scratch file goes to /tmp.
        rewritten("large_result_waits_in_tmp_when_tmpdir_is_empty", many_lines_source(), "old\n",
                  {.temporary_directory = ""})),
    case_name);

// A destination that is a mount point, as a file bound into a container
// is: real, of old contents (bits 0640), bound over app/settings in a mount
// namespace of the run's own. That name takes no other file (the rename is
// refused with EBUSY), so the file is rewritten in place through it. Once
// the namespace is gone, real shows what was written, and the file beneath
// the mount point, which the run never saw, is as it was.
RunCase through_mount_point(std::string name, const InPlaceSource& source, std::string_view message = {},
                            ChildSetup setup = {}) {
    setup.bound_files = {{"real", "app/settings"}};
    RunCase run_case{.name = std::move(name),
                     .before = {{source.name, file(source.bytes)},
                                {"app", directory()},
                                {"app/settings", file("beneath\n")},
                                {"real", file("old\n", 0640)}},
                     .arguments = {source.name, "app/settings"},
                     .out = std::string(message),
                     .status = message.empty() ? 0 : 255,
                     .setup = std::move(setup)};
    if (message.empty())
        run_case.changes = {{"real", file(source.converted, 0640)}};
    return run_case;
}

class MountPoint : public RunCaseTest {};

TEST_P(MountPoint, IsRewrittenInPlace) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may bind a file over another";
    const RunCase run_case = GetParam().made();
    make(run_case.before);
    const ProgramResult result = run(run_case.arguments, run_case.stdin_bytes, run_case.setup);
    if (result.exit_status == 127 && result.err == kNoMountNamespace) {
        if (every_test_must_run())
            FAIL() << "no mount namespace of its own can be had here";
        GTEST_SKIP() << "no mount namespace of its own can be had here";
    }
    EXPECT_EQ(result.out, std::string(kBanner) + run_case.out);
    EXPECT_EQ(result.err, run_case.err);
    EXPECT_EQ(result.exit_status, run_case.status);
    EXPECT_EQ(files(), run_case.before + run_case.changes);
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, MountPoint,
    ::testing::Values(through_mount_point("option_text", option_text()),
                      // Read back from the new file into TMPDIR, as it is larger than 64 KiB.
                      through_mount_point("result_of_more_than_64_KiB", many_lines_source()),
                      through_mount_point("result_of_more_than_64_KiB_fails_without_a_tmpdir",
                                          many_lines_source(), kWriteError, kNoTemporaryDirectory),
                      through_mount_point("failed_conversion", cut_source(), kEndOfSource)),
    case_name);

struct FullTemporaryCase {
    const char* name;
    const char* size;  // of the file system TMPDIR is on
    std::string old_contents;
    bool fits;
};

void PrintTo(const FullTemporaryCase& full_case, std::ostream* os) { *os << full_case.name; }

class FullTemporaryDirectory : public testing::ProgramTest,
                               public ::testing::WithParamInterface<FullTemporaryCase> {};

// TMPDIR on a small file system: the result of 90,000 bytes, and then the
// old contents, must fit there beside each other.
TEST_P(FullTemporaryDirectory, HoldsTheResultAndTheOldContentsOrChangesNothing) {
    const FullTemporaryCase& full_case = GetParam();
    if (geteuid() != 0)
        GTEST_SKIP() << "mounts a file system and runs as another user: runs as root";
    const testing::ManyLines& lines = testing::many_lines(5000);
    make({{"many.bin", file(lines.binary)}, {"tmp", directory()}, {"locked", directory(0555)},
          {"locked/out.cfg", file(full_case.old_contents, 0640)}});
    const SmallFileSystem file_system(path("tmp"), (std::string("mode=0777,size=") + full_case.size).c_str());
    if (!file_system.mounted())
        GTEST_SKIP() << "cannot mount a file system here: " << std::strerror(file_system.error());
    const DirectoryListing before = files();
    testing::ChildSetup setup = as_unprivileged_user();
    setup.temporary_directory = "tmp";

    const ProgramResult result = run({"many.bin", "locked/out.cfg"}, {}, setup);
    EXPECT_EQ(result.out, std::string(kBanner) + (full_case.fits ? "" : std::string(kWriteError)));
    EXPECT_EQ(result.exit_status, full_case.fits ? 0 : 255);
    DirectoryListing after = before;
    if (full_case.fits)
        after["locked/out.cfg"] = file(lines.text, 0640);
    EXPECT_EQ(files(), after);
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, FullTemporaryDirectory,
    ::testing::Values(FullTemporaryCase{"result_does_not_fit", "64k", "old\n", false},
                      FullTemporaryCase{"result_fits", "128k", "old\n", true},
                      FullTemporaryCase{"old_contents_do_not_fit_beside_it", "128k", kLargeOldContents,
                                        false},
                      FullTemporaryCase{"both_fit", "256k", kLargeOldContents, true}),
    case_name);

class ConcurrentRewrites : public testing::FifoTest {};

// Runs that rewrite one file in place at once take turns: afterwards it
// holds exactly what one of them wrote, never a mix, however their results'
// lengths differ (small ones wait in memory, large ones in TMPDIR). Each
// reads its source from a FIFO that ends for all of them at once, so that
// they all come to write the file together.
TEST_F(ConcurrentRewrites, LeaveTheFileAsOneOfThemWroteIt) {
    const bool as_root = geteuid() == 0;
    if (!as_root && !permissions_are_enforced())
        GTEST_SKIP() << "permission bits do not stop this user";
    constexpr int kRuns = 30;
    constexpr int kTrials = 5;
    std::vector<testing::ManyLines> sources;
    DirectoryListing before{{"locked", directory(0555)}, {"locked/out.cfg", file("old\n", 0666)}};
    for (int i = 0; i < kRuns; ++i) {
        sources.push_back(testing::many_lines(i % 3 == 0 ? 20 + i : 1000 * i));
        before["pipe" + std::to_string(i)] = testing::fifo();
    }
    make(before);
    const testing::ChildSetup setup = as_root ? as_unprivileged_user() : testing::ChildSetup{};
    const std::size_t end = testing::end_record().size();
    for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE(trial);
        std::vector<std::unique_ptr<testing::RunningProgram>> programs;
        std::vector<FileDescriptor> writers;
        for (int i = 0; i < kRuns; ++i) {
            const std::string pipe = "pipe" + std::to_string(i);
            programs.push_back(std::make_unique<testing::RunningProgram>(
                root(), std::vector<std::string>{pipe, "locked/out.cfg"}, "", setup));
            writers.push_back(writer_once_read(pipe));
            ASSERT_TRUE(writers.back()) << std::strerror(errno);
            const std::string& binary = sources[i].binary;
            testing::write_all(writers.back(), std::string_view(binary).substr(0, binary.size() - end));
        }
        for (int i = 0; i < kRuns; ++i) {
            testing::write_all(writers[i], testing::end_record());
            writers[i].reset();
        }
        for (const auto& program : programs) {
            const ProgramResult result = program->wait();
            EXPECT_EQ(result.out, kBanner);
            EXPECT_EQ(result.exit_status, 0);
        }
        const std::string written = files().at("locked/out.cfg").data;
        EXPECT_TRUE(std::any_of(sources.begin(), sources.end(), [&](const auto& lines) { return lines.text == written; }))
            << written.size() << " bytes";
    }
}

struct SyncFaultCase {
    const char* name;
    std::string injected;  // strace's inject expression
    std::string old_contents;
    bool rewritten;
};

void PrintTo(const SyncFaultCase& fault, std::ostream* os) { *os << fault.name; }

class FailedSyncInPlace : public StraceTest, public ::testing::WithParamInterface<SyncFaultCase> {};

// Under strace, whose fault injection makes the sync that ends the rewrite
// fail as a disk would, or refuse it as a file system that cannot sync.
TEST_P(FailedSyncInPlace, PutsTheOldContentsBackOrGoesOn) {
    const bool as_root = geteuid() == 0;
    if (!as_root && !permissions_are_enforced())
        GTEST_SKIP() << "permission bits do not stop this user";
    const DirectoryListing before{{"settings.txt", file(kText)},
                                  {"locked", directory(0555)},
                                  {"locked/out.ox", file(GetParam().old_contents, 0640)}};
    make(before);
    const StraceRun traced = injecting(GetParam().injected, {"settings.txt", "locked/out.ox"},
                                       as_root ? as_unprivileged_user() : ChildSetup{});
    const ProgramResult result = run(traced.arguments, {}, traced.setup);
    if (testing::strace_refused(result))
        GTEST_SKIP() << "strace cannot trace here: " << result.err;
    EXPECT_EQ(result.out, std::string(kBanner) + (GetParam().rewritten ? "" : std::string(kWriteError)));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, GetParam().rewritten ? 0 : 255);
    DirectoryListing after = before;
    if (GetParam().rewritten)
        after["locked/out.ox"] = file(option_text_as_binary(), 0640);
    EXPECT_EQ(files(), after);
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, FailedSyncInPlace,
    ::testing::Values(SyncFaultCase{"sync_fails", "fsync:error=EIO", "old\n", false},
                      // Put back from TMPDIR.
                      SyncFaultCase{"sync_fails_after_large_old_contents", "fsync:error=EIO",
                                    kLargeOldContents, false},
                      SyncFaultCase{"sync_refused_with_einval", "fsync:error=EINVAL", "old\n", true}),
    case_name);

class TracedRewrite : public StraceTest {};

// The system calls of a rewrite in place: the destination is locked (by
// its open file description where the system has such locks) before its
// old bytes are read, and stays locked through the write, the cut and the
// sync, until it is closed.
TEST_F(TracedRewrite, LocksTheFileFromReadingTheOldBytesToTheSync) {
    const bool as_root = geteuid() == 0;
    if (!as_root && !permissions_are_enforced())
        GTEST_SKIP() << "permission bits do not stop this user";
    make({{"settings.txt", file(kText)}, {"locked", directory(0555)}, {"locked/out.ox", file("old\n", 0640)}});
    const auto [result, trace] =
        run_traced("openat,fcntl,?fcntl64,pread64,pwrite64,ftruncate,?ftruncate64,fsync,close",
                   {"settings.txt", "locked/out.ox"}, as_root ? as_unprivileged_user() : testing::ChildSetup{});
    if (testing::strace_refused(result))
        GTEST_SKIP() << "strace cannot trace here: " << result.err;
    ASSERT_EQ(result.exit_status, 0) << result.out << result.err;
    // The calls on the destination's descriptor, by name, in order.
    std::string fd;
    std::vector<std::string> calls;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        const std::string name = line.substr(0, line.find('('));
        // 32-bit x86 makes these calls in their forms with 64-bit offsets.
        const std::string call =
            name == "fcntl64" || name == "ftruncate64" ? name.substr(0, name.size() - 2) : name;
        if (call == "openat" && line.find("\"out.ox\", O_RDWR") != std::string::npos)
            fd = line.substr(line.rfind(" = ") + 3);
        else if (!fd.empty() && (line.starts_with(name + "(" + fd + ",") || line.starts_with(name + "(" + fd + ")")))
            calls.push_back(line.find("SETLKW") != std::string::npos && line.find("F_WRLCK") != std::string::npos
                                ? "lock"
                                : call);
    }
    ASSERT_FALSE(fd.empty()) << trace;
    const auto first = [&](const std::string& call) {
        return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    const auto last = [&](const std::string& call) {
        return calls.rend() - std::find(calls.rbegin(), calls.rend(), call) - 1;
    };
    ASSERT_LT(first("lock"), static_cast<std::ptrdiff_t>(calls.size())) << trace;
    EXPECT_LT(first("lock"), first("pread64")) << trace;
    EXPECT_LT(first("pread64"), first("pwrite64")) << trace;
    EXPECT_LT(last("pwrite64"), first("ftruncate")) << trace;
    EXPECT_LT(first("ftruncate"), first("fsync")) << trace;
    EXPECT_LT(first("fsync"), first("close")) << trace;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "close"), 1) << trace;
}

class MemoryLimitInPlace : public MemoryLimitTest {};

// Under any memory limit a rewrite in place succeeds, or fails with "Not
// enough memory" before a byte of the file has changed. Just below the
// least limit a run succeeds under, it is the memory for the old contents
// (60,000 bytes, kept in memory) that the run cannot get, inside the commit.
TEST_F(MemoryLimitInPlace, RunOutOfMemoryInTheCommitLeavesTheFileUnchanged) {
    const bool as_root = geteuid() == 0;
    if (!as_root && !permissions_are_enforced())
        GTEST_SKIP() << "permission bits do not stop this user";
    const std::string old_contents(60000, 'o');
    make({{"settings.txt", file(kText)}, {"locked", directory(0555)},
          {"locked/out.ox", file(old_contents, 0640)}});
    const testing::ChildSetup as_user = as_root ? as_unprivileged_user() : testing::ChildSetup{};
    const auto run_under = [&](rlim_t limit) {
        std::ofstream(path("locked/out.ox"), std::ios::binary | std::ios::trunc) << old_contents;
        testing::ChildSetup setup = as_user;
        setup.address_space_limit = limit;
        return run({"settings.txt", "locked/out.ox"}, {}, setup);
    };
    constexpr rlim_t kStep = 4096;
    rlim_t too_little = 64 * kStep;
    rlim_t enough = rlim_t{64} << 20;
    ASSERT_EQ(run_under(enough).exit_status, 0);
    while (enough - too_little > kStep) {
        const rlim_t middle = (too_little + enough) / 2 / kStep * kStep;
        (run_under(middle).exit_status == 0 ? enough : too_little) = middle;
    }
    for (rlim_t limit = enough - kStep; limit + 32 * kStep >= enough; limit -= kStep) {
        SCOPED_TRACE(limit);
        const ProgramResult result = run_under(limit);
        EXPECT_TRUE(files().at("locked/out.ox").data == old_contents);
        if (limit + kStep == enough || result.signal == 0) {
            EXPECT_EQ(result.out, std::string(kBanner) + "Not enough memory\n");
            EXPECT_EQ(result.exit_status, 255);
        }
    }
}

class FileSystemWithoutAFreeInode : public testing::ProgramTest,
                                    public ::testing::WithParamInterface<SourceCase> {};

// Where no inode is free no new file can be made: the file is rewritten in
// place, whole or not at all.
TEST_P(FileSystemWithoutAFreeInode, RewritesInPlace) {
    make({{"source", file(GetParam().source)}, {"full", directory(0755)}});
    const SmallFileSystem file_system(path("full"), "size=1m,nr_inodes=2,mode=0755");
    if (!file_system.mounted())
        GTEST_SKIP() << "cannot mount a file system here: " << std::strerror(file_system.error());
    make({{"full/settings", file("old settings\n")}});
    ASSERT_LT(creat(path("full/another").c_str(), 0644), 0) << "an inode is still free";

    const ProgramResult result = run({"source", "full/settings"});
    EXPECT_EQ(result.out, kBanner);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(files().at("full/settings").data, GetParam().converted);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, FileSystemWithoutAFreeInode,
                         ::testing::ValuesIn(option_text_and_binary_source()), case_name);

// A sticky directory, shared/, open to all unless its bits say otherwise,
// holding out.ox and link.ox, with settings.txt beside it to convert there.
class StickyDirectory : public testing::ProgramTest {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs a second user: runs as root";
    }

    static DirectoryListing with_shared(DirectoryEntry out, DirectoryEntry link, mode_t directory_bits = 01777) {
        return {{"settings.txt", file(kText, 0644)},
                {"shared", directory(directory_bits)},
                {"shared/out.ox", std::move(out)},
                {"shared/link.ox", std::move(link)}};
    }

    // Converts settings.txt over shared/out.ox, which must succeed, and
    // returns the owner of out.ox afterwards.
    uid_t owner_after_the_run(const ChildSetup& setup) const {
        const ProgramResult result = run({"settings.txt", "shared/out.ox"}, {}, setup);
        EXPECT_EQ(result.out, kBanner);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exit_status, 0);
        struct stat status {};
        EXPECT_EQ(stat(path("shared/out.ox").c_str(), &status), 0);
        return status.st_uid;
    }
};

// A file that is writable but whose directory forbids replacing it (another
// user's sticky directory) is rewritten in place, keeping its owner; being
// the same file, its other hard links show the new contents too.
TEST_F(StickyDirectory, WritableFileOfAnotherUserIsRewrittenInPlace) {
    make(with_shared(file("old\n", 0666), testing::hard_link("shared/out.ox")));
    chmod(root().c_str(), 0755);
    testing::ChildSetup setup;
    setup.user = kUnprivilegedUser;
    const testing::ChildSetup program = as_unprivileged_user();  // only for the program's copy
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root()))
        lchown(entry.path().c_str(), 0, 0);
    lchown(root().c_str(), 0, 0);
    setup.program = program.program;
    EXPECT_EQ(owner_after_the_run(setup), 0u);
    EXPECT_EQ(files(), with_shared(file(option_text_as_binary(), 0666), file(option_text_as_binary(), 0666)));
}

// The user's own file in another user's sticky directory may be replaced,
// so it is not rewritten in place: a hard link to it keeps the old contents.
TEST_F(StickyDirectory, OwnFileInAnotherUsersStickyDirectoryIsReplaced) {
    make(with_shared(file("old\n", 0644), testing::hard_link("shared/out.ox")));
    const testing::ChildSetup setup = as_unprivileged_user();  // owns everything now
    ASSERT_EQ(lchown(path("shared").c_str(), 0, 0), 0);
    EXPECT_EQ(owner_after_the_run(setup), kUnprivilegedUser);
    EXPECT_EQ(files(), with_shared(file(option_text_as_binary(), 0644), file("old\n", 0644)));
}

// A file writable by all in a sticky directory that not everyone may write
// (so another user's file there may be opened), converted over by a user
// who may replace it there: it is replaced through a new
// file, which its other hard link does not see. Root's replace keeps the
// file's owner; another user's makes the file that user's.
struct StickyCase {
    const char* name;
    bool as_root;  // else as the unprivileged user
    uid_t directory_owner;
    uid_t file_owner;
    uid_t owner_after;
};

void PrintTo(const StickyCase& sticky_case, std::ostream* os) { *os << sticky_case.name; }

constexpr uid_t kThirdUser = 4321;

class ReplacedInStickyDirectory : public StickyDirectory, public ::testing::WithParamInterface<StickyCase> {};

TEST_P(ReplacedInStickyDirectory, ThroughANewFile) {
    const StickyCase& sticky_case = GetParam();
    make(with_shared(file("old\n", 0666), testing::hard_link("shared/out.ox"), 01775));
    const testing::ChildSetup setup = sticky_case.as_root ? testing::ChildSetup{} : as_unprivileged_user();
    ASSERT_EQ(lchown(path("shared").c_str(), sticky_case.directory_owner, sticky_case.directory_owner), 0);
    ASSERT_EQ(lchown(path("shared/out.ox").c_str(), sticky_case.file_owner, sticky_case.file_owner), 0);
    EXPECT_EQ(owner_after_the_run(setup), sticky_case.owner_after);
    EXPECT_EQ(files(), with_shared(file(option_text_as_binary(), 0666), file("old\n", 0666), 01775));
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, ReplacedInStickyDirectory,
    ::testing::Values(StickyCase{"by_root_in_another_users_directory", true, kUnprivilegedUser, kThirdUser,
                                 kThirdUser},
                      StickyCase{"by_the_directory_owner", false, kUnprivilegedUser, 0, kUnprivilegedUser}),
    case_name);

}  // namespace
}  // namespace optswap
