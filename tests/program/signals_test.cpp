// The termination signals: a run they interrupt ends by the signal and leaves
// nothing behind, named new file included, with or without privileges; one
// that comes before the commit begins still does, and those that come after
// wait until the run is done; a signal ignored at the
// start stays ignored; signals that end no process leave the run alone; a
// file-size limit is a failed write; the cleanup a signal runs is the one
// last set, with its context; and the signals caught are those whose default
// action ends a process.
#include "program/interruption.hpp"
#include "program/signals.hpp"

#include "program_fixtures.hpp"
#include "support/program_run.hpp"
#include "support/run_samples.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace optswap {
namespace {

using namespace testing;

class Signals : public RunCaseTest {};

TEST_P(Signals, PrintsExitsAndLeavesExactlyTheseFiles) { check(GetParam().made()); }

// A file-size limit is a failed write, not the end of the run.
INSTANTIATE_TEST_SUITE_P(
    FileSizeLimit, Signals,
    ::testing::Values(
        failed("file_size_limit_is_a_write_error", {{"settings.txt", file(kText)}, {"out.ox", file("old\n")}},
               {"settings.txt", "out.ox"}, kWriteError, {.file_size_limit = 1000}),
        failed("file_size_limit_on_a_long_text", {{"many.bin", file(testing::many_lines(5000).binary)}},
               {"many.bin", "out.cfg"}, kWriteError, {.file_size_limit = 50000})),
    case_name);

struct SignalCase {
    int signal;
    const char* name;
    // Why qemu-user cannot show how the signal ends the program, if it cannot.
    const char* not_under_emulator = nullptr;
};

void PrintTo(const SignalCase& signal_case, std::ostream* os) { *os << signal_case.name; }

class InterruptedRun : public FifoTest, public ::testing::WithParamInterface<SignalCase> {
protected:
    // Whether the program holds a file in the test directory open, other
    // than the FIFO it reads: its new destination file, named or not.
    bool holds_new_file(pid_t pid) const {
        const std::string prefix = root() + "/";
        std::error_code error;
        for (const auto& entry :
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
            const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
            if (!error && target.starts_with(prefix) && target != prefix + "pipe")
                return true;
        }
        return false;
    }

    bool holds_named_file() const {
        const DirectoryListing listing = files();
        return std::any_of(listing.begin(), listing.end(),
                           [](const auto& entry) { return entry.first.starts_with(".optswap-"); });
    }

    // Stopped while it waits for more of its source, after its new file was
    // made: the run ends as the signal ends a program, and leaves nothing.
    // A file without a name has none until the commit. As root, the run may
    // go as the unprivileged user, who names it through /proc/self/fd.
    void expect_interrupted_run_leaves_no_trace(const ChildSetup& setup, bool unprivileged = false) {
        const DirectoryListing before{{"pipe", fifo()}, {"out.ox", file("precious\n")}};
        make(before);
        RunningProgram program(root(), {"pipe", "out.ox"}, {}, unprivileged ? as_unprivileged_user(setup) : setup);
        const FileDescriptor writer = writer_once_read("pipe");
        ASSERT_TRUE(writer) << std::strerror(errno);
        write_all(writer, kLongOptionText);  // enough for the header test, kept open
        ASSERT_TRUE(testing::eventually([&] { return holds_new_file(program.pid()); }));
        if (setup.without_unnamed_files) {
            ASSERT_TRUE(holds_named_file()) << "the new file should have a name";
        } else if (OPTSWAP_HAVE_O_TMPFILE) {
            ASSERT_FALSE(holds_named_file()) << "the new file should have no name";
        }

        kill(program.pid(), GetParam().signal);
        const ProgramResult result = program.wait();
        EXPECT_EQ(result.signal, GetParam().signal);
        EXPECT_EQ(result.out, kBanner);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(files(), before);
    }

    // Sent while the run waits for more of its source, the signal changes
    // nothing, and the run finishes.
    void expect_signal_changes_nothing(int signal, const ChildSetup& setup) {
        make({{"pipe", fifo()}, {"out.ox", file("precious\n")}});
        RunningProgram program(root(), {"pipe", "out.ox"}, {}, setup);
        {
            const FileDescriptor writer = writer_once_read("pipe");
            ASSERT_TRUE(writer) << std::strerror(errno);
            write_all(writer, kLongOptionText);
            ASSERT_TRUE(testing::eventually([&] { return holds_new_file(program.pid()); }));
            kill(program.pid(), signal);
        }
        const ProgramResult result = program.wait();
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.out, kBanner);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(files(), (DirectoryListing{{"pipe", fifo()}, {"out.ox", file(option_text_as_binary())}}));
    }

    // Started with a termination signal ignored, as by nohup, the run leaves
    // it ignored.
    void expect_ignored_signal_changes_nothing(ChildSetup setup) {
        setup.ignored_signal = SIGHUP;
        expect_signal_changes_nothing(SIGHUP, setup);
    }

    // Why a run without a name for its new file cannot show here how the
    // signal of the case ends it; nothing where it can.
    const char* why_the_signal_cannot_be_shown() const {
        if (!OPTSWAP_HAVE_O_TMPFILE && GetParam().signal == SIGKILL)
            return "this build makes no unnamed files: SIGKILL leaves the named one, as KilledNamedRun checks";
        if (kUnderEmulator)
            return GetParam().not_under_emulator;
        return nullptr;
    }

    static ChildSetup without_unnamed_files() {
        ChildSetup setup;
        setup.without_unnamed_files = true;
        return setup;
    }
};

// The new file has no name: even SIGKILL leaves nothing.
TEST_P(InterruptedRun, EndsByTheSignalAndLeavesNoTrace) {
    if (const char* reason = why_the_signal_cannot_be_shown())
        GTEST_SKIP() << reason;
    expect_interrupted_run_leaves_no_trace({});
}

// Without privileges too, though root may name a file without /proc.
TEST_P(InterruptedRun, EndsByTheSignalAndLeavesNoTraceWithoutPrivileges) {
    if (geteuid() != 0)
        GTEST_SKIP() << "the suite runs unprivileged already: EndsByTheSignalAndLeavesNoTrace is this case";
    if (const char* reason = why_the_signal_cannot_be_shown())
        GTEST_SKIP() << reason;
    expect_interrupted_run_leaves_no_trace({}, true);
}

TEST_F(InterruptedRun, LeavesASignalIgnoredAtStartIgnored) { expect_ignored_signal_changes_nothing({}); }

// The signals that end a run, all caught by the program but SIGKILL; the
// Linux ones where the system defines them, whatever the build.
const std::vector<SignalCase> kCaughtSignals{
    {SIGINT, "SIGINT"},       {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"},
    {SIGPIPE, "SIGPIPE"},
    {SIGQUIT, "SIGQUIT", "qemu-user says on standard error that the program dumped core"},
    {SIGUSR1, "SIGUSR1"},     {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"},
    {SIGXCPU, "SIGXCPU"},     {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},
    {SIGIO, "SIGIO"},
#ifdef SIGPWR
    {SIGPWR, "SIGPWR"},
#endif
#ifdef SIGSTKFLT
    {SIGSTKFLT, "SIGSTKFLT"},
#endif
#ifdef SIGRTMIN
    {SIGRTMIN, "SIGRTMIN"},
    {SIGRTMAX, "SIGRTMAX", "qemu-user does not pass the last real-time signal on to the program"},
#endif
};

std::vector<SignalCase> with_sigkill(std::vector<SignalCase> cases) {
    cases.push_back({SIGKILL, "SIGKILL"});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedRun, ::testing::ValuesIn(with_sigkill(kCaughtSignals)),
                         case_name);

// Where the file system makes no file without a name, the named one is
// removed by the program on every signal it can catch.
class InterruptedNamedRun : public InterruptedRun {
protected:
    void SetUp() override {
        if (kUnderEmulator)
            GTEST_SKIP() << kNoFilterUnderEmulator;
    }
};

TEST_P(InterruptedNamedRun, EndsByTheSignalAndRemovesItsFile) {
    expect_interrupted_run_leaves_no_trace(without_unnamed_files());
}

TEST_F(InterruptedNamedRun, LeavesASignalIgnoredAtStartIgnored) {
    expect_ignored_signal_changes_nothing(without_unnamed_files());
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedNamedRun, ::testing::ValuesIn(kCaughtSignals), case_name);

// Signals whose default action is not to end a process leave the run alone:
// they end nothing and remove nothing, named new file included.
class SignalOutsideTheRun : public InterruptedRun {};

TEST_P(SignalOutsideTheRun, LetsTheRunFinish) { expect_signal_changes_nothing(GetParam().signal, {}); }

TEST_P(SignalOutsideTheRun, LetsTheNamedRunFinish) {
    if (kUnderEmulator)
        GTEST_SKIP() << kNoFilterUnderEmulator;
    expect_signal_changes_nothing(GetParam().signal, without_unnamed_files());
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalOutsideTheRun,
                         ::testing::Values(SignalCase{SIGWINCH, "SIGWINCH"}, SignalCase{SIGCHLD, "SIGCHLD"},
                                           SignalCase{SIGURG, "SIGURG"}, SignalCase{SIGCONT, "SIGCONT"}),
                         case_name);

// A commit that strace holds still for a fifth of a second in one of its
// system calls, while signals are sent again and again. The commit begins
// at the rename, or, in place, at the first new bytes written over the old
// ones. Held before that, during the syncs too, the run ends by a signal
// and leaves the old destination and nothing else, even where the new
// file was named beside it already; held after, the run finishes, with its
// own status and the new destination.
struct HeldCommitCase {
    const char* name;
    const char* call;  // the system call strace holds the run in
    // Which of its calls, from 1. That one and every later one are held: a
    // program linked dynamically makes calls of its own before it starts
    // (the loader reads the libraries with pread64), and the test sends its
    // signals at the first call held after the banner.
    int when;
    bool in_place;
    bool committed;  // the commit has begun when the run is held there
};

void PrintTo(const HeldCommitCase& held_case, std::ostream* os) { *os << held_case.name; }

class HeldCommit : public StraceTest, public ::testing::WithParamInterface<HeldCommitCase> {
protected:
    // The program strace runs, once it has started it.
    static std::optional<pid_t> traced_program(pid_t strace) {
        const std::string task = std::to_string(strace);
        std::ifstream in("/proc/" + task + "/task/" + task + "/children");
        pid_t pid = 0;
        if (in >> pid)
            return pid;
        return std::nullopt;
    }

    // Whether the program is stopped by strace: once it has started, only in
    // the call strace holds, as the filter stops it in no other.
    static bool held(pid_t program) {
        std::ifstream in("/proc/" + std::to_string(program) + "/stat");
        const std::string stat{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const std::size_t name_end = stat.rfind(')');
        return name_end != std::string::npos && stat.compare(name_end, 4, ") t ") == 0;
    }
};

TEST_P(HeldCommit, SignalsEndTheRunBeforeTheCommitAndWaitForItsEndAfter) {
    const HeldCommitCase& held_case = GetParam();
    const bool as_root = geteuid() == 0;
    if (held_case.in_place && !as_root && !permissions_are_enforced())
        GTEST_SKIP() << "permission bits do not stop this user";
    if (std::string_view(held_case.call) == "linkat" && !OPTSWAP_HAVE_O_TMPFILE)
        GTEST_SKIP() << "this build makes no unnamed files, and names none at the commit";
    const std::string destination = held_case.in_place ? "locked/out.ox" : "out.ox";
    const std::string old_contents(4000, 'o');  // longer than the result
    DirectoryListing before{{"settings.txt", file(kText)}, {destination, file(old_contents, 0640)}};
    if (held_case.in_place)
        before["locked"] = directory(0555);
    make(before);
    const std::string call = held_case.call;
    const StraceRun traced = under_strace(
        {"-f", "--seccomp-bpf", "-o", "/dev/null", "-e", "trace=" + call, "-e",
         "inject=" + call + ":delay_exit=200000:when=" + std::to_string(held_case.when) + "+"},
        {"settings.txt", destination}, held_case.in_place && as_root ? as_unprivileged_user() : ChildSetup{});
    RunningProgram strace(root(), traced.arguments, {}, traced.setup);
    strace.output_of_size(kBanner.size());  // started
    // Held there: where the commit has begun, the destination has changed.
    const auto held_there = [&](pid_t program) {
        return held(program) && (!held_case.committed || files().at(destination).data != old_contents);
    };
    std::optional<pid_t> program;
    if (!testing::eventually([&] { return (program = traced_program(strace.pid())) && held_there(*program); })) {
        const ProgramResult result = strace.wait();
        if (testing::strace_refused(result))
            GTEST_SKIP() << "strace cannot trace here: " << result.err;
        if (!program)
            GTEST_SKIP() << "the system does not list the children of a process";
        FAIL() << "the run was not held: " << result.out << result.err;
    }
    const std::vector<int> sent{SIGTERM, SIGINT, SIGHUP, SIGTERM, SIGUSR1, SIGTERM};
    for (const int signal : sent) {
        kill(*program, signal);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const ProgramResult result = strace.wait();
    EXPECT_EQ(result.out, kBanner);
    if (held_case.committed) {
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exit_status, 0);
        before[destination] = file(option_text_as_binary(), 0640);
    } else {
        EXPECT_NE(std::find(sent.begin(), sent.end(), result.signal), sent.end()) << result.signal;
    }
    EXPECT_EQ(files(), before);
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, HeldCommit,
    ::testing::Values(HeldCommitCase{"during_the_sync_of_the_new_file", "fsync", 1, false, false},
                      HeldCommitCase{"after_naming_the_new_file", "linkat", 1, false, false},
                      HeldCommitCase{"during_the_rename", "renameat", 1, false, true},
                      HeldCommitCase{"during_the_sync_of_the_directory", "fsync", 2, false, true},
                      HeldCommitCase{"while_reading_the_old_bytes_in_place", "pread64", 1, true, false},
                      HeldCommitCase{"after_the_first_bytes_in_place", "pwrite64", 1, true, true},
                      HeldCommitCase{"during_the_final_truncate_in_place", "ftruncate", 1, true, true},
                      HeldCommitCase{"during_the_sync_in_place", "fsync", 1, true, true}),
    case_name);

// A cleanup that shows the text it was set with, where the test sees it
// once the signal has ended the process. Async-signal-safe.
void show_context(void* context) {
    const char* text = static_cast<const char*>(context);
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text, std::strlen(text));
}

char first[] = "first cleanup";
char second[] = "second cleanup";

// Sets up the cleanups as steps does, raises signal, and expects it to end
// the process with shown on standard error.
void expect_signal_shows(const std::function<void()>& steps, int signal, const char* shown) {
    EXPECT_EXIT(
        {
            steps();
            std::raise(signal);
        },
        ::testing::KilledBySignal(signal), shown);
}

TEST(TerminationCleanup, RunsWithItsContextBeforeTheSignalEndsTheProcess) {
    expect_signal_shows([] { clean_up_on_interruption(show_context, first); }, SIGTERM,
                        "^first cleanup$");
}

TEST(TerminationCleanup, LaterOneTakesThePlaceOfTheEarlier) {
    expect_signal_shows(
        [] {
            clean_up_on_interruption(show_context, first);
            clean_up_on_interruption(show_context, second);
        },
        SIGINT, "^second cleanup$");
}

TEST(TerminationCleanup, ForgottenOneRunsNoMore) {
    expect_signal_shows(
        [] {
            clean_up_on_interruption(show_context, first);
            forget_interruption_cleanup(first);
        },
        SIGTERM, "^$");
}

TEST(TerminationCleanup, ForgettingAnotherContextKeepsIt) {
    expect_signal_shows(
        [] {
            clean_up_on_interruption(show_context, first);
            forget_interruption_cleanup(second);
        },
        SIGHUP, "^first cleanup$");
}

// Whether the system's default action for signal ends a process, as a
// child that raises it with that action shows, writing no core file.
bool default_action_ends_a_process(int signal) {
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        std::signal(signal, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        sigprocmask(SIG_UNBLOCK, &only, nullptr);
        std::raise(signal);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, WUNTRACED);
    if (WIFSTOPPED(status)) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return false;
    }
    return WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

// Every signal the system defines whose default action ends a process is
// caught, but SIGKILL and SIGSTOP, which cannot be, those that report a fault
// of the program itself and SIGXFSZ, a failed write; no other is. Those the C
// library keeps for its own use (sigaddset refuses them) are no program's.
TEST(TerminationSignals, AreTheSignalsWhoseDefaultActionEndsAProcess) {
    if (kUnderEmulator)
        GTEST_SKIP() << "qemu-user keeps real-time signals for itself";
    const std::set<int> never_caught{SIGKILL, SIGSTOP, SIGILL, SIGTRAP, SIGABRT,
                                     SIGBUS,  SIGFPE,  SIGSEGV, SIGSYS, SIGXFSZ};
    const sigset_t caught = termination_signals();
    for (int signal = 1; signal < NSIG; ++signal) {
        sigset_t probe;
        sigemptyset(&probe);
        if (sigaddset(&probe, signal) != 0)
            continue;
        const bool ends_a_run = !never_caught.contains(signal) && default_action_ends_a_process(signal);
        EXPECT_EQ(sigismember(&caught, signal) == 1, ends_a_run) << signal << ": " << strsignal(signal);
    }
}

}  // namespace
}  // namespace optswap
