// SPDX-License-Identifier: BSD-2-Clause
// Saving files: the permissions, owner, ACL and extended attributes of the file a save stands
// for, from before the new file is in place; links written through; names of any length;
// nothing left behind by failed or killed saves; saves from two processes at once; and files
// that are no regular files refused without waiting on them.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <proplist/plist.h>
#include "Helpers.h"
#include "streams.h"

namespace {

using proplist::plist;
using namespace testing_helpers;

mode_t ModeOf(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// A process that has ended and been reaped: its number names no process.
pid_t GonePid() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    return child;
}

class Umask {
  public:
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }

  private:
    mode_t old_;
};

// Umask 022 alone would give a fresh file 0644. Every mode here but 0644 differs from that, so a
// match shows the mode came from the replaced file. 0400 also shows that a file its owner may not
// write can still be replaced without an error.
TEST(SavePermissions, TheNewFileHasTheModeOfTheFileItReplaces) {
    for (const mode_t mode : {0600u, 0640u, 0644u, 0604u, 0400u, 0664u}) {
        SCOPED_TRACE(mode);
        Umask mask(022);
        ScratchFolder folder;
        const auto path = folder / "p.plist";
        WriteFile(path, PlistFile("<key>a</key><string>old</string>"));
        ::chmod(path.c_str(), mode);
        plist doc(path);
        doc.root->SetString("a", "new");
        doc.Save();
        EXPECT_FALSE(doc.error) << doc.errorMessage;
        EXPECT_EQ(ModeOf(path), mode);
        EXPECT_EQ(plist(path).root->GetString("a"), "new");
    }
}

// ReplaceFile picks the new file's mode in three ways. With a model path, it takes the model's
// mode. Without one, it takes the mode of the target it replaces. With neither, it takes 0666 less
// the umask: 0666 & ~027 = 0640.
TEST(SavePermissions, ModeOfLikeElseOfTheTargetElseTheDefault) {
    Umask mask(027);
    ScratchFolder folder;
    std::string reason;
    WriteFile(folder / "model", "m");
    ::chmod((folder / "model").c_str(), 0604);
    // copy does not exist yet, so only the model, at 0604, can supply the mode checked next.
    ASSERT_TRUE(proplist::ReplaceFile(folder / "copy", "x", reason, folder / "model")) << reason;
    EXPECT_EQ(ModeOf(folder / "copy"), 0604);
    ::chmod((folder / "copy").c_str(), 0660);
    // No model is given this time, so the existing copy's 0660 is the only source for the mode.
    ASSERT_TRUE(proplist::ReplaceFile(folder / "copy", "y", reason)) << reason;
    EXPECT_EQ(ModeOf(folder / "copy"), 0660);
    ASSERT_TRUE(proplist::ReplaceFile(folder / "fresh", "z", reason)) << reason;
    EXPECT_EQ(ModeOf(folder / "fresh"), 0640) << "0666 less the umask";
    EXPECT_EQ(ReadFile(folder / "copy"), "y");
}

TEST(SavePermissions, TheNewFileIsNeverMoreOpenThanTheOneItStandsFor) {
    // Look at the new file between its creation and its first byte, through this process's
    // open files: whether it has a name yet or not.
    ScratchFolder folder;
    const auto path = folder / "secret.plist";
    WriteFile(path, "old");
    ::chmod(path.c_str(), 0600);
    // With a zero umask nothing narrows the bits of a new file. Seeing 0600 therefore shows that
    // the mode comes from the old file and not from the umask.
    Umask mask(0);
    std::string reason;
    auto stream = proplist::TextOutputStream::Create(path, reason);
    ASSERT_NE(stream, nullptr) << reason;
    int seen = 0;
    // Each entry of /proc/self/fd is a link to whatever that descriptor has open. Entries are
    // skipped when their link cannot be read, points outside the folder, or is the target itself.
    // That leaves only the stream's new file.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        if (ec || !target.starts_with(folder.path().string()) || target == path.string()) {
            continue;
        }
        struct stat status {};
        // stat follows the /proc entry to the open file itself, so this works even while the new
        // file has no name in the folder.
        ASSERT_EQ(::stat(entry.path().c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u) << target;
        ++seen;
    }
    // Exactly one open file other than the target may be found, so the new file is both present
    // and checked.
    EXPECT_EQ(seen, 1);
    stream->Write("new");
    ASSERT_TRUE(stream->Commit(reason)) << reason;
    EXPECT_EQ(ModeOf(path), 0600);
    EXPECT_EQ(ReadFile(path), "new");
}

// Only root may hand a file to another owner. The test gives the old file another owner and group,
// then expects the saved file to keep both, along with mode 0640.
TEST(SaveOwner, TheNewFileKeepsTheOwnerWhereTheProcessMaySetIt) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root may give a file to another user";
    }
    ScratchFolder folder;
    const auto path = folder / "users.plist";
    WriteFile(path, PlistFile("<key>a</key><string>old</string>"));
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    ::chmod(path.c_str(), 0640);
    plist doc(path);
    doc.root->SetString("a", "new");
    doc.Save();
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_gid, 65534u);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// After each save through a link, both links must still be links. The real file must hold the new
// value with mode 0600. Neither folder may hold extra names, so the save replaced the target and
// not the link.
TEST(SaveLinks, ASaveWritesThroughLinksToTheFileTheyName) {
    ScratchFolder folder;
    std::filesystem::create_directories(folder / "dotfiles");
    std::filesystem::create_directories(folder / "home");
    const auto real = folder / "dotfiles" / "app.plist";
    WriteFile(real, PlistFile("<key>a</key><string>old</string>"));
    ::chmod(real.c_str(), 0600);
    // A relative link, and a link to that link.
    std::filesystem::create_symlink("../dotfiles/app.plist", folder / "home" / ".app.plist");
    // again.plist resolves in two steps: first to .app.plist, then through it to
    // dotfiles/app.plist.
    std::filesystem::create_symlink(".app.plist", folder / "home" / "again.plist");
    for (const char* name : {".app.plist", "again.plist"}) {
        SCOPED_TRACE(name);
        plist doc(folder / "home" / name);
        ASSERT_FALSE(doc.error) << doc.errorMessage;
        doc.root->SetString("a", name);
        doc.Save();
        ASSERT_FALSE(doc.error) << doc.errorMessage;
        EXPECT_TRUE(std::filesystem::is_symlink(folder / "home" / ".app.plist"));
        EXPECT_TRUE(std::filesystem::is_symlink(folder / "home" / "again.plist"));
        // Each round writes the link's own name as the value, so this read shows that this round's
        // save reached the real file.
        EXPECT_EQ(plist(real).root->GetString("a"), name);
        EXPECT_EQ(ModeOf(real), 0600);
        EXPECT_EQ(Names(folder / "home"), (std::vector<std::string>{".app.plist", "again.plist"}));
        EXPECT_EQ(Names(folder / "dotfiles"), (std::vector<std::string>{"app.plist"}));
    }
    // A link whose file does not exist yet: the save makes it.
    std::filesystem::create_symlink("../dotfiles/new.plist", folder / "home" / "new.plist");
    plist fresh(folder / "home" / "new.plist");
    fresh.root->SetString("b", "c");
    fresh.Save();
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "home" / "new.plist"));
    EXPECT_EQ(plist(folder / "dotfiles" / "new.plist").root->GetString("b"), "c");
    // A loop of links is refused, and changes nothing.
    std::filesystem::create_symlink("loop2", folder / "home" / "loop1");
    std::filesystem::create_symlink("loop1", folder / "home" / "loop2");
    // A default-constructed document with savePath set by hand. Resolving loop1 never reaches a
    // file, so the save must report an error and leave the link as it was.
    plist loop;
    loop.savePath = folder / "home" / "loop1";
    loop.Save();
    EXPECT_TRUE(loop.error);
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "home" / "loop1"));
}

TEST(SaveLeftovers, FilesThatKilledSavesLeftAreRemovedByTheNextSave) {
    ScratchFolder folder;
    const auto path = folder / "x.plist";
    WriteFile(path, PlistFile("<key>a</key><string>old</string>"));
    // GonePid gives a number that belongs to no live process. The names made with this process's
    // number and with process 1 belong to live processes, so they must be kept.
    const std::string gone = std::to_string(GonePid());
    const std::string mine = std::to_string(::getpid());
    // Only the first two names are exactly a save's temporary name for x.plist from a gone
    // process. The rest each differ in one way: a live process, another file, an extra suffix, or
    // no such pattern at all.
    for (const std::string& name : std::vector<std::string>{
             ".x.plist.saving-" + gone + "-0", ".x.plist.saving-" + gone + "-13",
             ".x.plist.saving-" + mine + "-0", ".x.plist.saving-1-0",
             ".y.plist.saving-" + gone + "-0", ".x.plist.saving-" + gone + "-0.mine",
             std::string("x.plist temp")}) {
        WriteFile(folder / name, "left over");
    }
    plist doc(path);
    doc.root->SetString("a", "new");
    doc.Save();
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    // Only those of a process that is gone, named exactly as a save names them, for this file.
    std::vector<std::string> kept{".x.plist.saving-" + gone + "-0.mine",
                                  ".x.plist.saving-" + mine + "-0",
                                  ".x.plist.saving-1-0",
                                  ".y.plist.saving-" + gone + "-0",
                                  "x.plist",
                                  "x.plist temp"};
    // The expectation is sorted before comparing, so Names must list entries in sorted order for
    // this to pass.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(Names(folder.path()), kept);
}

// A document large enough that a save takes a while.
void FillLarge(plist& doc, const std::string& value) {
    // Sets 20000 keys, key0 to key19999, all to the same value. A reader sees a whole version when
    // the first and last keys agree.
    for (int i = 0; i < 20000; ++i) {
        doc.root->SetString("key" + std::to_string(i), value);
    }
}

// The parent first writes a whole version. Each round then forks a child that saves without end,
// alternating two values. The child is killed at a different moment each round, and the parent
// expects one whole version and no other file.
TEST(SaveLeftovers, AKilledSaveLeavesTheOldOrTheNewFileAndNothingElse) {
    ScratchFolder folder;
    const auto path = folder / "x.plist";
    {
        plist doc;
        doc.savePath = path;
        FillLarge(doc, "first");
        doc.Save();
    }
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        // The child's loop never ends. Only SIGKILL stops it, so it never returns into the test
        // code below.
        if (child == 0) {
            plist doc;
            doc.savePath = path;
            for (int n = 0;; ++n) {
                FillLarge(doc, n % 2 ? "odd" : "even");
                doc.Save();
            }
        }
        // The wait grows by 37 ms a round, from 20 ms in round 0 to 279 ms in round 7, so the
        // kills fall at varied points of a save.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + 37 * round));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        plist check(path);
        ASSERT_FALSE(check.error) << check.errorMessage;
        // Every version written has 20000 keys, so any other count would mean a partial file.
        ASSERT_EQ(check.root->count(), 20000);
        const std::string value = check.root->GetString("key0");
        EXPECT_EQ(check.root->GetString("key19999"), value) << "one whole version";
        // The killed child has been reaped, so its number names no process. Saving here must
        // remove its temporary file, leaving only x.plist.
        check.Save();
        EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"x.plist"});
    }
}

// Two children each save their own value ten times at once. A child exits with 1 on a save error,
// so the parent's exit-status check catches failed saves as well as crashes.
TEST(SaveConcurrent, TwoProcessesSavingAtOnceLeaveOneWholeVersion) {
    ScratchFolder folder;
    const auto path = folder / "x.plist";
    std::vector<pid_t> children;
    for (const char* value : {"from one", "from two"}) {
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            plist doc;
            doc.savePath = path;
            FillLarge(doc, value);
            for (int n = 0; n < 10; ++n) {
                doc.Save();
                if (doc.error) {
                    ::_exit(1);
                }
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        // Each child must have exited normally with 0, meaning all ten of its saves reported no
        // error.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    plist doc(path);
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    const std::string value = doc.root->GetString("key0");
    EXPECT_TRUE(value == "from one" || value == "from two") << value;
    EXPECT_EQ(doc.root->GetString("key19999"), value);
    // Besides one whole version, no temporary file from either child may remain.
    EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"x.plist"});
}

TEST(SaveText, TextThatIsNotUtf8IsNeverWritten) {
    // The reader refuses such a file, so a save must not put one in place of a good file.
    ScratchFolder folder;
    const auto path = folder / "u.plist";
    const std::string good = PlistFile("<key>a</key><string>good</string>");
    WriteFile(path, good);
    plist doc(path);
    // The test expects this value to make the save fail before anything replaces the file.
    doc.root->SetString("latin", "caf\xe9");
    doc.Save();
    EXPECT_TRUE(doc.error);
    EXPECT_TRUE(doc.errorMessage.starts_with("Could not save " + path.string() +
                                             ": text that is not UTF-8"))
        << doc.errorMessage;
    // The old bytes are unchanged, and no temporary file is left in the folder.
    EXPECT_EQ(ReadFile(path), good);
    EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"u.plist"});
}

}  // namespace

namespace {

// Saving a binary file also writes its XML copy, "b.plist temp". Under umask 022 a fresh copy
// would be 0644, so a mode of 0600 or 0640 on the copy shows it took the binary file's mode.
TEST(SavePermissions, ABinaryFileAndItsXmlCopyKeepTheBinaryFilesMode) {
    for (const mode_t mode : {0600u, 0640u}) {
        SCOPED_TRACE(mode);
        Umask mask(022);
        ScratchFolder folder;
        const auto binary = folder / "b.plist";
        const auto copy = folder / "b.plist temp";
        WriteFile(binary, ReadFile(kData / "plistlib.bplist"));
        ::chmod(binary.c_str(), mode);
        plist doc(binary);
        ASSERT_FALSE(doc.error) << doc.errorMessage;
        // The copy appears only after the save, so loading alone must not create it.
        EXPECT_FALSE(std::filesystem::exists(copy)) << "a load writes no copy";
        doc.root->SetString("added", "x");
        doc.Save();
        ASSERT_FALSE(doc.error) << doc.errorMessage;
        EXPECT_EQ(ModeOf(binary), mode);
        EXPECT_EQ(ModeOf(copy), mode);
        EXPECT_EQ(plist(binary).root->GetString("added"), "x");
    }
}

}  // namespace

namespace {

// A scratch folder on a file system that keeps user extended attributes and POSIX ACLs, or
// none (with why) where no candidate folder does.
class AttributeFolder {
  public:
    // Tries each candidate base in turn. In each it makes a new folder and probes it with a user
    // attribute and an ACL entry. It keeps the first folder where both succeed and removes every
    // folder that fails, so path_ stays empty if none pass.
    AttributeFolder() {
        std::vector<std::filesystem::path> candidates{std::filesystem::temp_directory_path(),
                                                      std::filesystem::current_path(), "/var/tmp",
                                                      "/dev/shm"};
        for (const auto& base : candidates) {
            // The process number and counter_ keep names apart across processes and across objects
            // in one process.
            const auto path = base / ("proplist-attributes-" + std::to_string(::getpid()) + "-" +
                                      std::to_string(counter_++));
            std::error_code ec;
            std::filesystem::create_directories(path, ec);
            if (ec) {
                continue;
            }
            const auto probe = path / "probe";
            WriteFile(probe, "");
            const bool attributes = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
            // setfacl is tried only when the user attribute worked, because the tests need both.
            // Its exit status from std::system must be 0.
            const bool acls =
                attributes &&
                std::system(
                    ("setfacl -m u:65534:- '" + probe.string() + "' 2>/dev/null").c_str()) == 0;
            std::filesystem::remove(probe, ec);
            if (acls) {
                path_ = path;
                return;
            }
            std::filesystem::remove_all(path, ec);
        }
    }
    // Removes only the folder it chose. Errors are put in ec and ignored.
    ~AttributeFolder() {
        if (path_) {
            std::error_code ec;
            std::filesystem::remove_all(*path_, ec);
        }
    }
    // Where the file systems tried keep no ACLs, or setfacl (Debian's acl) is missing.
    bool missing() const { return !path_.has_value(); }
    // operator/ and path() dereference path_, so call them only after missing() returned false.
    std::filesystem::path operator/(const std::string& name) const { return *path_ / name; }
    const std::filesystem::path& path() const { return *path_; }

  private:
    // Shared by every AttributeFolder in the process, so each new one tries fresh folder names.
    static inline int counter_ = 0;
    std::optional<std::filesystem::path> path_;
};

// Returns nullopt when getxattr fails, for example when the attribute is absent or its value
// exceeds 4096 bytes. An empty value gives an empty string, which keeps user.empty distinct from a
// missing attribute.
std::optional<std::string> Attribute(const std::filesystem::path& path, const char* name) {
    char value[4096];
    const ssize_t got = ::getxattr(path.c_str(), name, value, sizeof value);
    return got < 0 ? std::nullopt
                   : std::optional<std::string>(std::string(value, static_cast<std::size_t>(got)));
}

// Compares the raw bytes of the access ACL. "(none)" stands for a file that has no access ACL
// attribute.
std::string Acl(const std::filesystem::path& path) {
    const auto acl = Attribute(path, "system.posix_acl_access");
    return acl ? *acl : "(none)";
}

// Whether the user with number uid may open path for reading: asked of a child that becomes
// that user.
bool ReadableBy(uid_t uid, const std::filesystem::path& path) {
    // The child's status is 0 if the open succeeded and 1 if it failed. Any other status fails the
    // check below and counts as not readable.
    const int status = RunAs(uid, [&] { return ::open(path.c_str(), O_RDONLY) >= 0 ? 0 : 1; });
    EXPECT_TRUE(status == 0 || status == 1) << status;
    return status == 0;
}

TEST(SaveAttributes, AnAclAndExtendedAttributesStayWithTheFile) {
    AttributeFolder folder;
    if (folder.missing()) {
        GTEST_SKIP() << "no folder here keeps ACLs and user attributes, or setfacl is missing";
    }
    // An XML file, and a binary one with its XML copy, each readable by all but one user,
    // whom an ACL shuts out, and with attributes of the user's.
    const auto xml = folder / "shut.plist";
    const auto binary = folder / "shut.bplist";
    WriteFile(xml, PlistFile("<key>a</key><string>old</string>"));
    WriteFile(binary, ReadFile(kData / "plistlib.bplist"));
    // Both files get mode 0644, an ACL entry denying one uid, a non-empty attribute and an empty
    // one.
    for (const auto& path : {xml, binary}) {
        ::chmod(path.c_str(), 0644);
        ASSERT_EQ(std::system(("setfacl -m u:65534:- '" + path.string() + "'").c_str()), 0);
        ASSERT_EQ(::setxattr(path.c_str(), "user.origin", "kept", 4, 0), 0);
        ASSERT_EQ(::setxattr(path.c_str(), "user.empty", "", 0, 0), 0);
    }
    // The XML file's ACL serves as the expectation for all three files, including the copy that
    // the first save creates.
    const std::string acl = Acl(xml);
    ASSERT_NE(acl, "(none)");
    // Read after setfacl, so the expected mode is the one the ACL left on the file.
    const mode_t mode = ModeOf(xml);
    const auto copy = folder / "shut.bplist temp";
    // The second round saves over files that came from a save, so the attributes must survive more
    // than once.
    for (int save = 0; save < 2; ++save) {
        SCOPED_TRACE(save);
        for (const auto& path : {xml, binary}) {
            SCOPED_TRACE(path);
            plist doc(path);
            ASSERT_FALSE(doc.error) << doc.errorMessage;
            doc.root->SetString("a", "new " + std::to_string(save));
            doc.Save();
            ASSERT_FALSE(doc.error) << doc.errorMessage;
        }
        for (const auto& path : {xml, binary, copy}) {
            SCOPED_TRACE(path);
            EXPECT_EQ(Acl(path), acl);
            EXPECT_EQ(ModeOf(path), mode);
            EXPECT_EQ(Attribute(path, "user.origin"), "kept");
            EXPECT_EQ(Attribute(path, "user.empty"), "");
            // Only root can run the access check, because ReadableBy must act as other users.
            if (::geteuid() == 0) {
                EXPECT_FALSE(ReadableBy(kNobody, path)) << "the user the ACL shut out";
                EXPECT_TRUE(ReadableBy(kNobody - 1, path)) << "anyone else";
            }
        }
        EXPECT_EQ(plist(xml).root->GetString("a"), "new " + std::to_string(save));
        EXPECT_EQ(plist(binary).root->GetString("a"), "new " + std::to_string(save));
        // Exactly these three names remain, so no temporary file survives either save.
        EXPECT_EQ(Names(folder.path()),
                  (std::vector<std::string>{"shut.bplist", "shut.bplist temp", "shut.plist"}));
    }
}

// The folder's default ACL would let uid 65534 read every new file. The saved file must still have
// no ACL, keep mode 0600 and, when run as root, stay closed to that user.
TEST(SaveAttributes, AFolderDefaultAclGivesTheNewFileNothingTheOldOneLacked) {
    AttributeFolder folder;
    if (folder.missing()) {
        GTEST_SKIP() << "no folder here keeps ACLs and user attributes, or setfacl is missing";
    }
    const auto path = folder / "private.plist";
    WriteFile(path, PlistFile("<key>a</key><string>old</string>"));
    ::chmod(path.c_str(), 0600);
    // From now on every new file in the folder would let that user read it.
    ASSERT_EQ(std::system(("setfacl -d -m u:65534:r '" + folder.path().string() + "'").c_str()), 0);
    plist doc(path);
    doc.root->SetString("a", "new");
    doc.Save();
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    EXPECT_EQ(Acl(path), "(none)");
    EXPECT_EQ(ModeOf(path), 0600);
    if (::geteuid() == 0) {
        EXPECT_FALSE(ReadableBy(kNobody, path));
    }
}

TEST(SaveAttributes, AnAttributeThatCannotBeKeptRefusesTheSave) {
    // tmpfs keeps values far larger than ext4's one block: such a file stands for a new one
    // on a disk that cannot take its attribute.
    AttributeFolder folder;
    if (folder.missing()) {
        GTEST_SKIP() << "no folder here keeps ACLs and user attributes, or setfacl is missing";
    }
    // The model lives on /dev/shm and carries a 60000-byte attribute. If even /dev/shm refuses it,
    // there is no case to test and the test is skipped.
    const auto model =
        std::filesystem::path("/dev/shm") / ("proplist-model-" + std::to_string(::getpid()));
    WriteFile(model, "m");
    const std::string large(60000, 'v');
    if (::setxattr(model.c_str(), "user.large", large.data(), large.size(), 0) != 0) {
        std::filesystem::remove(model);
        GTEST_SKIP() << "/dev/shm takes no large attribute";
    }
    const auto target = folder / "t.plist";
    WriteFile(target, "old");
    std::string reason;
    const bool saved = proplist::ReplaceFile(target, "new", reason, model);
    // If the target can hold the attribute, either copied or set directly, this file system has no
    // limit to show, and the test is skipped.
    const bool fits = Attribute(target, "user.large").has_value() ||
                      ::setxattr(target.c_str(), "user.large", large.data(), large.size(), 0) == 0;
    std::filesystem::remove(model);
    if (fits) {
        GTEST_SKIP() << folder.path() << " takes attributes as large as tmpfs";
    }
    // The save must be refused with a reason naming the attribute. The old content must be
    // unchanged, with no temporary file left.
    EXPECT_FALSE(saved);
    EXPECT_NE(reason.find("user.large"), std::string::npos) << reason;
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"t.plist"});
}

TEST(SaveNames, AFileOfAnyNameTheFolderHoldsSaves) {
    ScratchFolder folder;
    // 255 bytes is the most a name may have; the last one ends in a character of two bytes.
    for (const std::string& name :
         {std::string(240, 'n'), std::string(250, 'n'), std::string(255, 'n'),
          std::string(239, 'n') + std::string(8, 'x') + "\xc3\xa9" + std::string(6, 'y')}) {
        SCOPED_TRACE(name.size());
        const auto path = folder / name;
        WriteFile(path, PlistFile("<key>a</key><string>old</string>"));
        plist doc(path);
        ASSERT_FALSE(doc.error) << doc.errorMessage;
        doc.root->SetString("a", "new");
        doc.Save();
        ASSERT_FALSE(doc.error) << doc.errorMessage;
        EXPECT_EQ(plist(path).root->GetString("a"), "new");
        EXPECT_EQ(Names(folder.path()), std::vector<std::string>{name});
        // Removed so that the next name's folder check sees only that name.
        std::filesystem::remove(path);
    }
}

// Loads path in a child process, which must finish within seconds; the document's error
// message, or nullopt when it did not.
std::optional<std::string> LoadInTime(const std::filesystem::path& path) {
    // The child reports through a pipe. The parent polls waitpid every 10 ms for up to 20 seconds,
    // and on timeout kills the child and returns nullopt.
    int pipeEnds[2];
    EXPECT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        plist doc(path);
        // The prefix shows whether doc.error was set, so a refusal and a successful read with an
        // empty message can be told apart.
        const std::string message = (doc.error ? "refused: " : "read: ") + doc.errorMessage;
        (void)!::write(pipeEnds[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ::close(pipeEnds[0]);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string message;
    char buffer[512];
    // Reads until end of file. The parent closed its write end and the child has exited, so read
    // returns 0 once the message is used up.
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        message.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeEnds[0]);
    return message;
}

// Opening a fifo for reading waits for a writer, and /dev/zero never ends. A load that opened or
// read these before checking the file's kind would hang, which LoadInTime turns into a failure.
TEST(LoadFileKinds, WhatIsNoRegularFileIsRefusedWithoutWaitingOnIt) {
    ScratchFolder folder;
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("fifo", folder / "link to fifo");
    std::filesystem::create_directories(folder / "folder");
    struct Case {
        std::filesystem::path path;
        std::filesystem::path named;
    };
    for (const Case& c : {Case{folder / "fifo", folder / "fifo"},
                          Case{folder / "link to fifo", folder / "link to fifo"},
                          Case{folder / "folder", folder / "folder"},
                          Case{"/dev/null", "/dev/null"}, Case{"/dev/zero", "/dev/zero"}}) {
        SCOPED_TRACE(c.path);
        const std::optional<std::string> message = LoadInTime(c.path);
        ASSERT_TRUE(message.has_value()) << "the load never returned";
        // The message names the path as given, so the link is reported under its own name and not
        // that of the fifo.
        EXPECT_EQ(*message, "refused: " + c.named.string() + " is not a regular file");
    }
    // Nor does a save of such a document put anything in its place.
    plist doc(folder / "fifo");
    doc.Save();
    EXPECT_TRUE(doc.error);
    // The refused document's save must fail and leave the fifo in place as a fifo.
    EXPECT_EQ(std::filesystem::status(folder / "fifo").type(), std::filesystem::file_type::fifo);
}

}  // namespace
