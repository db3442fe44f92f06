// The ACL and extended attributes a replaced file keeps, end to end, set and
// read with the acl and attr tools: its access ACL, user.* and security.*
// attributes go over to the new file with its mode, for root and for a user
// on his own file, capabilities too though the writes drop them; content
// hashes and trusted.* ones are not carried; a directory's default ACL gives
// none to a file that had none. Where one cannot be read or set, which
// strace's fault injection shows too, the file is rewritten in place (its
// inode kept), leaving no new file even when killed, or refused where it
// cannot be; a failure at the end leaves it as it was.
#include "program_fixtures.hpp"
#include "support/program_run.hpp"
#include "support/run_samples.hpp"
#include "support/transcript.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace optswap {
namespace {

using namespace testing;

// Whether this build carries attributes over at all.
constexpr bool kCarriesAttributes = OPTSWAP_HAVE_FGETXATTR;

// out.ox's ACL as setfacl gives it below: the named user may read and
// write, the owning group only read.
constexpr std::string_view kGiveAcl = "setfacl -m u:65534:rw,m::rw out.ox";
constexpr std::string_view kAcl = "user::rw-\nuser:65534:rw-\ngroup::r--\nmask::rw-\nother::---\n\n";
constexpr std::string_view kNote = "# file: out.ox\nuser.note=\"kept\"\n\n";

// Why the tools, or the file system directory lies on, cannot show what a
// replace keeps.
std::optional<std::string> why_attributes_cannot_be_shown(const std::string& directory) {
    if (shell_output(directory, "command -v setfacl getfacl setfattr getfattr >/dev/null || echo missing") != "")
        return "the acl and attr tools are not installed";
    const std::string refused = shell_output(
        directory, "touch .attribute-probe && setfattr -n user.probe -v 1 .attribute-probe; rm -f .attribute-probe");
    if (!refused.empty())
        return "the file system of " + directory + " takes no user.* attribute: " + refused;
    return std::nullopt;
}

// A run that printed the banner alone and converted.
void expect_plain_success(const ProgramResult& result) {
    EXPECT_EQ(result.out, kBanner);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
}

// Tests on a Base fixture that set and read attributes with the tools:
// skipped where they cannot be shown, failed then where every test must run.
template <typename Base>
class WithAttributes : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        if (this->IsSkipped() || this->HasFatalFailure())
            return;
        if (const std::optional<std::string> reason = why_attributes_cannot_be_shown(this->root());
            reason && every_test_must_run())
            FAIL() << *reason;
        else if (reason)
            GTEST_SKIP() << *reason;
    }

    // What the command prints, run by the shell in the test's directory.
    std::string shell(const std::string& command) const { return shell_output(this->root(), command); }

    // out.ox as kGiveAcl and a user.note attribute make it.
    void give_acl_and_note() const {
        ASSERT_EQ(shell(std::string(kGiveAcl) + " && setfattr -n user.note -v kept out.ox"), "");
    }

    std::string acl_of(const std::string& name) const { return shell("getfacl --omit-header -n " + name); }
    // What getfattr shows of name's user.* attributes.
    std::string user_attributes_of(const std::string& name) const { return shell("getfattr -d " + name); }

    // Converts settings.txt over out.ox, which must then hold the result
    // with mode beside it alone: whether out.ox was rewritten in place,
    // not replaced by a new file.
    bool rewrote_in_place(const ChildSetup& setup, mode_t mode) const {
        const ino_t old_inode = inode_of("out.ox");
        expect_plain_success(this->run({"settings.txt", "out.ox"}, {}, setup));
        EXPECT_EQ(this->files(), (DirectoryListing{{"settings.txt", file(kText)},
                                                   {"out.ox", file(option_text_as_binary(), mode)}}));
        return inode_of("out.ox") == old_inode;
    }

    ino_t inode_of(const std::string& name) const {
        struct stat status {};
        EXPECT_EQ(lstat(this->path(name).c_str(), &status), 0) << name << ": " << std::strerror(errno);
        return status.st_ino;
    }
};

using AttributeTest = WithAttributes<ProgramTest>;

class KeptAttributes : public AttributeTest, public ::testing::WithParamInterface<bool> {};

// A file of mode 0640 whose ACL lets another user write it and the owning
// group only read it comes back with all of it, and its attribute: the
// group gains no access, the other user loses none.
TEST_P(KeptAttributes, ModeAclAndAttributeAfterTheReplace) {
    if (!kCarriesAttributes)
        GTEST_SKIP() << "this build carries no attribute over";
    const bool unprivileged = GetParam();
    if (unprivileged && geteuid() != 0)
        GTEST_SKIP() << "the suite's user is an unprivileged one: the case as that user is this one";
    make({{"settings.txt", file(kText)}, {"out.ox", file("old\n", 0640)}});
    const ChildSetup setup = unprivileged ? as_unprivileged_user() : ChildSetup{};
    give_acl_and_note();
    // The mode shows the ACL's mask as the group's bits.
    EXPECT_FALSE(rewrote_in_place(setup, 0660));
    EXPECT_EQ(acl_of("out.ox"), kAcl);
    EXPECT_EQ(user_attributes_of("out.ox"), kNote);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, KeptAttributes, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "as_an_unprivileged_user_on_his_own_file" : "as_the_suites_user";
                         });

// Tests on a Base fixture, as WithAttributes, where root sets security.* or
// trusted.* attributes for the program to carry.
template <typename Base>
class WithRootsAttributes : public WithAttributes<Base> {
protected:
    void SetUp() override {
        if (!kCarriesAttributes)
            GTEST_SKIP() << "this build carries no attribute over";
        if (geteuid() != 0)
            GTEST_SKIP() << "only root may set security.* and trusted.* attributes";
        WithAttributes<Base>::SetUp();
    }
};

using RootsAttributes = WithRootsAttributes<ProgramTest>;

struct RootsCase {
    const char* name;
    mode_t mode;
    std::string attributes;  // the commands that give them to out.ox
    std::string shown;       // the command that shows them after the run
    std::string expected;    // what it prints
};

void PrintTo(const RootsCase& roots_case, std::ostream* os) { *os << roots_case.name; }

class KeptByRoot : public RootsAttributes, public ::testing::WithParamInterface<RootsCase> {};

TEST_P(KeptByRoot, AfterTheReplace) {
    make({{"settings.txt", file(kText)}, {"out.ox", file("old\n", GetParam().mode)}});
    if (const std::string refused = shell(GetParam().attributes); !refused.empty())
        GTEST_SKIP() << "the system refuses these attributes: " << refused;
    const ProgramResult result = run({"settings.txt", "out.ox"});
    EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
    EXPECT_EQ(files().at("out.ox"), file(option_text_as_binary(), GetParam().mode));
    EXPECT_EQ(shell(GetParam().shown), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, KeptByRoot,
    ::testing::Values(
        // security.* attributes go over; trusted.* ones, which only root can
        // see, do not.
        RootsCase{"security_ones_kept_and_trusted_ones_lost", 0644,
                  "setfattr -n security.note -v sure out.ox && setfattr -n trusted.note -v lost out.ox && "
                  "setfattr -n user.note -v kept out.ox",
                  "getfattr -d -m '^(security|trusted|user)\\.' out.ox",
                  "# file: out.ox\nsecurity.note=\"sure\"\nuser.note=\"kept\"\n\n"},
        // The system drops a file's capabilities when it is written or
        // given to its owner: they are set again at the end. The value is
        // that of CAP_NET_BIND_SERVICE, permitted and effective.
        RootsCase{"capabilities_outlive_the_writes", 0755,
                  "setfattr -n security.capability -v 0x0100000200040000000000000000000000000000 out.ox",
                  "getfattr -n security.capability -e hex out.ox",
                  "# file: out.ox\nsecurity.capability=0x0100000200040000000000000000000000000000\n\n"},
        // security.ima and security.evm hold a hash of the contents, which
        // the system keeps where it checks them: the old one would not fit
        // the new contents. A SHA-256 digest of zeros, and an EVM value of
        // the kind any process may write; a system that checks them refuses
        // these.
        RootsCase{"content_hashes_not_carried", 0644,
                  "setfattr -n security.ima -v 0x04040000000000000000000000000000000000000000000000000000000000000000 "
                  "out.ox && setfattr -n security.evm -v 0x03 out.ox && setfattr -n user.note -v kept out.ox",
                  "getfattr -d -m '^(security|user)\\.' out.ox", std::string(kNote)}),
    case_name);

class UnsettableAttribute : public RootsAttributes, public ::testing::WithParamInterface<bool> {};

// A security.* attribute that an ordinary user may not set keeps his own
// file from being replaced: it is rewritten in place, and keeps it. The new
// file made first is gone, named or not.
TEST_P(UnsettableAttribute, MakesARewriteInPlace) {
    const bool without_unnamed_files = GetParam();
    if (without_unnamed_files && kUnderEmulator)
        GTEST_SKIP() << kNoFilterUnderEmulator;
    make({{"settings.txt", file(kText)}, {"out.ox", file("old\n", 0644)}});
    const ChildSetup setup = as_unprivileged_user({.without_unnamed_files = without_unnamed_files});
    ASSERT_EQ(shell("setfattr -n security.note -v sure out.ox && setfattr -n user.note -v kept out.ox"), "");
    EXPECT_TRUE(rewrote_in_place(setup, 0644));
    EXPECT_EQ(shell("getfattr -d -m '^(security|user)\\.' out.ox"),
              "# file: out.ox\nsecurity.note=\"sure\"\nuser.note=\"kept\"\n\n");
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, UnsettableAttribute, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "without_unnamed_files" : "with_unnamed_files";
                         });

class KilledInPlaceRun : public WithRootsAttributes<FifoTest> {};

// The new file made before the attribute was found unsettable is removed
// at once, not when the run ends: SIGKILL during the rewrite in place
// leaves none. Without unnamed files, so that it would be seen.
TEST_F(KilledInPlaceRun, LeavesNoNewFile) {
    if (kUnderEmulator)
        GTEST_SKIP() << kNoFilterUnderEmulator;
    const DirectoryListing before{{"pipe", fifo()}, {"out.ox", file("old\n", 0644)}};
    make(before);
    const ChildSetup setup = as_unprivileged_user({.without_unnamed_files = true});
    ASSERT_EQ(shell("setfattr -n security.note -v sure out.ox"), "");
    RunningProgram program(root(), {"pipe", "out.ox"}, {}, setup);
    const FileDescriptor writer = writer_once_read("pipe");
    ASSERT_TRUE(writer) << std::strerror(errno);
    // Enough for the header test; the rest never comes.
    write_all(writer, kLongOptionText);
    const std::string descriptors = "/proc/" + std::to_string(program.pid()) + "/fd";
    ASSERT_TRUE(eventually([&] {
        std::error_code error;
        for (const auto& fd : std::filesystem::directory_iterator(descriptors, error))
            if (std::filesystem::read_symlink(fd.path(), error) == path("out.ox"))
                return true;
        return false;
    })) << "the destination opened to be rewritten in place";
    kill(program.pid(), SIGKILL);
    EXPECT_EQ(program.wait().signal, SIGKILL);
    EXPECT_EQ(files(), before);
}

// A user who may write another's file but not read it cannot read its
// user.* attribute, and so can neither carry it over nor rewrite the file
// in place: it is refused, and stays as it was.
TEST_F(RootsAttributes, OneTheUserMayNotReadRefusesTheFile) {
    make({{"settings.txt", file(kText)}, {"out.ox", file("old\n", 0622)}});
    const ChildSetup setup = as_unprivileged_user();
    ASSERT_EQ(lchown(path("out.ox").c_str(), 0, 0), 0);
    ASSERT_EQ(shell("setfattr -n user.note -v kept out.ox"), "");
    const ProgramResult result = run({"settings.txt", "out.ox"}, {}, setup);
    EXPECT_EQ(result.out, kBanner);
    EXPECT_EQ(result.err, fopen_report(EACCES));
    EXPECT_EQ(result.exit_status, 3);
    EXPECT_EQ(files().at("out.ox"), file("old\n", 0622));
    EXPECT_EQ(user_attributes_of("out.ox"), kNote);
}

class WriteOnlyFile : public ProgramTest {};

// A file the user may write but not read is replaced as any other: its
// attributes are read through a descriptor open for writing.
TEST_F(WriteOnlyFile, IsReplaced) {
    if (geteuid() != 0)
        GTEST_SKIP() << "runs as root, as another user, to read what that user cannot";
    make({{"settings.txt", file(kText)}, {"out.ox", file("old\n", 0200)}});
    const ChildSetup setup = as_unprivileged_user();
    const ProgramResult result = run({"settings.txt", "out.ox"}, {}, setup);
    expect_plain_success(result);
    EXPECT_EQ(files(), (DirectoryListing{{"settings.txt", file(kText)},
                                         {"out.ox", file(option_text_as_binary(), 0200)}}));
}

class DefaultAcl : public AttributeTest {
protected:
    // shared/ gives new files an ACL that lets user 65534 read them.
    void SetUp() override {
        AttributeTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        make({{"settings.txt", file(kText)}, {"shared", directory(0755)}, {"shared/out.ox", file("old\n", 0644)}});
        ASSERT_EQ(shell("setfacl -d -m u:65534:r shared"), "");
    }
};

// The new file takes the directory's default ACL as it is made; the file
// it replaces had none, and so has none after.
TEST_F(DefaultAcl, GivesNoneToAReplacedFileThatHadNone) {
    if (!kCarriesAttributes)
        GTEST_SKIP() << "this build carries no attribute over";
    const ProgramResult result = run({"settings.txt", "shared/out.ox"});
    EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
    EXPECT_EQ(files().at("shared/out.ox"), file(option_text_as_binary(), 0644));
    EXPECT_EQ(acl_of("shared/out.ox"), "user::rw-\ngroup::r--\nother::r--\n\n");
}

// A new destination is a new file there like any other.
TEST_F(DefaultAcl, GivesItsOwnToANewFile) {
    const ProgramResult result = run({"settings.txt", "shared/new.ox"}, {}, {.umask = 022});
    EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
    EXPECT_EQ(acl_of("shared/new.ox"), "user::rw-\nuser:65534:r--\ngroup::r-x\t#effective:r--\nmask::r--\nother::r--\n\n");
}

struct AttributeFault {
    const char* name;
    std::string injected;  // strace's inject expression
    bool replaced;         // else rewritten in place
    std::string_view attributes_after;
};

void PrintTo(const AttributeFault& fault, std::ostream* os) { *os << fault.name; }

class FailingAttributeCall : public WithAttributes<StraceTest>,
                             public ::testing::WithParamInterface<AttributeFault> {};

// Under strace, whose fault injection makes the calls that read or set the
// attributes fail: a file whose attribute cannot be carried over is
// rewritten in place and keeps it; a file system that says it takes no
// attributes has a file replaced as it is.
TEST_P(FailingAttributeCall, RewritesInPlaceOrReplaces) {
    if (!kCarriesAttributes)
        GTEST_SKIP() << "this build carries no attribute over";
    make({{"settings.txt", file(kText)}, {"out.ox", file("old\n", 0644)}});
    ASSERT_EQ(shell("setfattr -n user.note -v kept out.ox"), "");
    const ino_t old_inode = inode_of("out.ox");
    const StraceRun traced = injecting(GetParam().injected, {"settings.txt", "out.ox"});
    const ProgramResult result = run(traced.arguments, {}, traced.setup);
    if (strace_refused(result))
        GTEST_SKIP() << "strace cannot trace here: " << result.err;
    expect_plain_success(result);
    EXPECT_EQ(inode_of("out.ox") != old_inode, GetParam().replaced);
    EXPECT_EQ(files().at("out.ox"), file(option_text_as_binary(), 0644));
    EXPECT_EQ(user_attributes_of("out.ox"), GetParam().attributes_after);
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, FailingAttributeCall,
    ::testing::Values(AttributeFault{"attribute_that_cannot_be_set", "fsetxattr:error=EOPNOTSUPP", false, kNote},
                      AttributeFault{"attribute_that_cannot_be_read", "fgetxattr:error=EIO", false, kNote},
                      AttributeFault{"attributes_that_cannot_be_listed", "flistxattr:error=EIO", false, kNote},
                      AttributeFault{"file_system_that_takes_none", "flistxattr:error=EOPNOTSUPP", true, ""},
                      // Asked again at once, as when another process changes them in between.
                      AttributeFault{"names_grown_once_measured", "flistxattr:error=ERANGE:when=2", true, kNote},
                      AttributeFault{"value_grown_once_measured", "fgetxattr:error=ERANGE:when=2", true, kNote},
                      // Removed by another process in between: nothing to carry.
                      AttributeFault{"attribute_gone_once_listed", "fgetxattr:error=ENODATA", true, ""}),
    case_name);

struct TracedCase {
    const char* name;
    std::string attributes;  // the command that gives them to out.ox, if any
    std::vector<std::string> calls;
};

void PrintTo(const TracedCase& traced, std::ostream* os) { *os << traced.name; }

class AttributeCalls : public WithAttributes<StraceTest>, public ::testing::WithParamInterface<TracedCase> {
protected:
    // The calls of the trace that list, set or remove attributes, or set
    // the mode, in order, with the attribute's name.
    static std::vector<std::string> calls_in(const std::string& trace) {
        std::vector<std::string> calls;
        std::istringstream lines(trace);
        for (std::string line; std::getline(lines, line);) {
            std::string call = line.substr(0, line.find('('));
            if (call == "fsetxattr" || call == "fremovexattr") {
                const std::size_t name = line.find('"') + 1;
                call += " " + line.substr(name, line.find('"', name) - name);
            }
            calls.push_back(call);
        }
        return calls;
    }
};

// A file without attributes costs one listing, and the removal of an ACL
// the new file may have taken from its directory. One with some has each
// set once, on the new file as it is made, the ACL last, and none set again
// after the mode where nothing took them away.
TEST_P(AttributeCalls, AreFewAndInOrder) {
    if (!kCarriesAttributes)
        GTEST_SKIP() << "this build carries no attribute over";
    make({{"settings.txt", file(kText)}, {"out.ox", file("old\n", 0640)}});
    if (!GetParam().attributes.empty()) {
        ASSERT_EQ(shell(GetParam().attributes), "");
    }
    const auto [result, trace] =
        run_traced("flistxattr,fsetxattr,fremovexattr,fchmod", {"settings.txt", "out.ox"});
    if (strace_refused(result))
        GTEST_SKIP() << "strace cannot trace here: " << result.err;
    ASSERT_EQ(result.exit_status, 0) << result.out << result.err;
    EXPECT_EQ(calls_in(trace), GetParam().calls) << trace;
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, AttributeCalls,
    ::testing::Values(
        TracedCase{"without_attributes", "", {"flistxattr", "fremovexattr system.posix_acl_access", "fchmod"}},
        // Listed once to learn the size, once to read them.
        TracedCase{"with_an_acl_and_an_attribute",
                   std::string(kGiveAcl) + " && setfattr -n user.note -v kept out.ox",
                   {"flistxattr", "flistxattr", "fsetxattr user.note", "fsetxattr system.posix_acl_access", "fchmod"}}),
    case_name);

class FailingCommit : public WithRootsAttributes<StraceTest> {};

// The capabilities the writes dropped cannot be set again at the end: the
// run fails and leaves the file as it was, capabilities and all.
TEST_F(FailingCommit, LeavesTheFileAsItWas) {
    make({{"settings.txt", file(kText)}, {"out.ox", file("old\n", 0755)}});
    ASSERT_EQ(shell("setfattr -n security.capability -v 0x0100000200040000000000000000000000000000 out.ox"), "");
    const ino_t old_inode = inode_of("out.ox");
    // The first sets them on the new file as it is made, the second at the end.
    const StraceRun traced = injecting("fsetxattr:error=EIO:when=2", {"settings.txt", "out.ox"});
    const ProgramResult result = run(traced.arguments, {}, traced.setup);
    if (strace_refused(result))
        GTEST_SKIP() << "strace cannot trace here: " << result.err;
    EXPECT_EQ(result.out, std::string(kBanner) + std::string(kWriteError));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(inode_of("out.ox"), old_inode);
    EXPECT_EQ(files(), (DirectoryListing{{"settings.txt", file(kText)}, {"out.ox", file("old\n", 0755)}}));
    EXPECT_EQ(shell("getfattr -n security.capability -e hex out.ox"),
              "# file: out.ox\nsecurity.capability=0x0100000200040000000000000000000000000000\n\n");
}

// Without Linux's calls for them nothing is read or carried: the new file
// has the old one's mode alone.
TEST_F(AttributeTest, WithoutTheCallsNothingIsCarried) {
    if (kCarriesAttributes)
        GTEST_SKIP() << "this build carries attributes over";
    make({{"settings.txt", file(kText)}, {"out.ox", file("old\n", 0640)}});
    give_acl_and_note();
    const ProgramResult result = run({"settings.txt", "out.ox"});
    EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
    EXPECT_EQ(files().at("out.ox"), file(option_text_as_binary(), 0660));
    EXPECT_EQ(acl_of("out.ox"), "user::rw-\ngroup::rw-\nother::---\n\n");
    EXPECT_EQ(user_attributes_of("out.ox"), "");
}

}  // namespace
}  // namespace optswap
