// SPDX-License-Identifier: BSD-2-Clause
// Saving files: the permissions and owner of the file a save stands for, from the new file's
// first byte; links written through; nothing left behind by failed or killed saves; and
// saves from two processes at once.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <proplist/plist.h>
#include "Helpers.h"
#include "streams.h"

namespace {

using proplist::plist;
using testing_helpers::Describe;
using testing_helpers::PlistFile;
using testing_helpers::ReadFile;
using testing_helpers::ScratchFolder;
using testing_helpers::WriteFile;

mode_t ModeOf(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

std::vector<std::string> Names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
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

TEST(SavePermissions, ModeOfLikeElseOfTheTargetElseTheDefault) {
    Umask mask(027);
    ScratchFolder folder;
    std::string reason;
    WriteFile(folder / "model", "m");
    ::chmod((folder / "model").c_str(), 0604);
    ASSERT_TRUE(proplist::ReplaceFile(folder / "copy", "x", reason, folder / "model")) << reason;
    EXPECT_EQ(ModeOf(folder / "copy"), 0604);
    ::chmod((folder / "copy").c_str(), 0660);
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
    Umask mask(0);
    std::string reason;
    auto stream = proplist::TextOutputStream::Create(path, reason);
    ASSERT_NE(stream, nullptr) << reason;
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        if (ec || !target.starts_with(folder.path().string()) || target == path.string()) {
            continue;
        }
        struct stat status {};
        ASSERT_EQ(::stat(entry.path().c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u) << target;
        ++seen;
    }
    EXPECT_EQ(seen, 1);
    stream->Write("new");
    ASSERT_TRUE(stream->Commit(reason)) << reason;
    EXPECT_EQ(ModeOf(path), 0600);
    EXPECT_EQ(ReadFile(path), "new");
}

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

TEST(SaveLinks, ASaveWritesThroughLinksToTheFileTheyName) {
    ScratchFolder folder;
    std::filesystem::create_directories(folder / "dotfiles");
    std::filesystem::create_directories(folder / "home");
    const auto real = folder / "dotfiles" / "app.plist";
    WriteFile(real, PlistFile("<key>a</key><string>old</string>"));
    ::chmod(real.c_str(), 0600);
    // A relative link, and a link to that link.
    std::filesystem::create_symlink("../dotfiles/app.plist", folder / "home" / ".app.plist");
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
    const std::string gone = std::to_string(GonePid());
    const std::string mine = std::to_string(::getpid());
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
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(Names(folder.path()), kept);
}

// A document large enough that a save takes a while.
void FillLarge(plist& doc, const std::string& value) {
    for (int i = 0; i < 20000; ++i) {
        doc.root->SetString("key" + std::to_string(i), value);
    }
}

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
        if (child == 0) {
            plist doc;
            doc.savePath = path;
            for (int n = 0;; ++n) {
                FillLarge(doc, n % 2 ? "odd" : "even");
                doc.Save();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + 37 * round));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        plist check(path);
        ASSERT_FALSE(check.error) << check.errorMessage;
        ASSERT_EQ(check.root->count(), 20000);
        const std::string value = check.root->GetString("key0");
        EXPECT_EQ(check.root->GetString("key19999"), value) << "one whole version";
        check.Save();
        EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"x.plist"});
    }
}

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
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    plist doc(path);
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    const std::string value = doc.root->GetString("key0");
    EXPECT_TRUE(value == "from one" || value == "from two") << value;
    EXPECT_EQ(doc.root->GetString("key19999"), value);
    EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"x.plist"});
}

TEST(SaveText, TextThatIsNotUtf8IsNeverWritten) {
    // The reader refuses such a file, so a save must not put one in place of a good file.
    ScratchFolder folder;
    const auto path = folder / "u.plist";
    const std::string good = PlistFile("<key>a</key><string>good</string>");
    WriteFile(path, good);
    plist doc(path);
    doc.root->SetString("latin", "caf\xe9");
    doc.Save();
    EXPECT_TRUE(doc.error);
    EXPECT_TRUE(doc.errorMessage.starts_with("Could not save " + path.string() +
                                             ": text that is not UTF-8"))
        << doc.errorMessage;
    EXPECT_EQ(ReadFile(path), good);
    EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"u.plist"});
}

}  // namespace

namespace {

TEST(SavePermissions, ABinaryFileAndItsXmlCopyKeepTheBinaryFilesMode) {
    for (const mode_t mode : {0600u, 0640u}) {
        SCOPED_TRACE(mode);
        Umask mask(022);
        ScratchFolder folder;
        const auto binary = folder / "b.plist";
        const auto copy = folder / "b.plist temp";
        WriteFile(binary, ReadFile(std::filesystem::path(TALLYBACK_TEST_DATA) / "plistlib.bplist"));
        ::chmod(binary.c_str(), mode);
        plist doc(binary);
        ASSERT_FALSE(doc.error) << doc.errorMessage;
        EXPECT_EQ(ModeOf(copy), mode) << "the copy is never more open than the binary file";
        doc.root->SetString("added", "x");
        doc.Save();
        ASSERT_FALSE(doc.error) << doc.errorMessage;
        EXPECT_EQ(ModeOf(binary), mode);
        EXPECT_EQ(ModeOf(copy), mode);
        EXPECT_EQ(plist(binary).root->GetString("added"), "x");
    }
}

}  // namespace
