// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// Small tools shared by the library's tests: scratch folders, files, and a one-line
// description of a tree that a table of cases can compare against.

#include <gtest/gtest.h>

#include <grp.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <proplist/plist.h>

namespace testing_helpers {

// The committed sample files (tests/data).
inline const std::filesystem::path kData = TALLYBACK_TEST_DATA;

// A fresh folder, removed with everything in it at the end of the test.
class ScratchFolder {
  public:
    ScratchFolder() {
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                ("proplist-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The number of the unprivileged user "nobody".
inline constexpr uid_t kNobody = 65534;

// Runs work in a child process, which first becomes the user uid (with that number as its
// group too) unless uid is -1, and returns work's result as the child's exit status; 2 when the
// child could not become that user, -1 when it did not exit. Root may read and write anywhere:
// a test of what a user may not do runs its steps so.
inline int RunAs(uid_t uid, const std::function<int()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (uid != static_cast<uid_t>(-1) &&
            (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)) {
            ::_exit(2);
        }
        ::_exit(work());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// RunAs nobody when the tests run as root; as the user they run as otherwise.
inline int RunAsOrdinaryUser(const std::function<int()>& work) {
    return RunAs(::geteuid() == 0 ? kNobody : static_cast<uid_t>(-1), work);
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Takes the write permission on folder away from everyone; root alone may still write there.
inline void MakeReadOnly(const std::filesystem::path& folder) {
    using std::filesystem::perms;
    std::filesystem::permissions(folder, perms::owner_read | perms::owner_exec | perms::group_read |
                                             perms::group_exec | perms::others_read |
                                             perms::others_exec);
}

// The names in folder, sorted.
inline std::vector<std::string> Names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines of a file that opens with the standard header and holds body in its root.
inline std::string PlistFile(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n" +
           body + "\n</dict>\n</plist>\n";
}

inline void DescribeTo(std::string& out, proplist::plistDict& node) {
    out += node.isArray ? "[" : "{";
    bool first = true;
    for (const auto& [key, type] : node.types) {
        out += first ? "" : ", ";
        first = false;
        out.append(key).append(":").append(type);
        if (type == "dict" || type == "array") {
            DescribeTo(out, *node.child(key));
        } else {
            out.append("=").append(node.values.at(key));
        }
    }
    out += node.isArray ? "]" : "}";
}

// Every entry in order, as key:type=value, with child nodes in brackets.
inline std::string Describe(proplist::plistDict& node) {
    std::string out;
    DescribeTo(out, node);
    return out;
}

// Whether two trees hold the same entries, in the same order, with the same types and values.
inline bool SameTree(proplist::plistDict& a, proplist::plistDict& b) {
    return Describe(a) == Describe(b);
}

// A fresh document, and the checks of the error state it is left in after a call.
class DocumentTest : public ::testing::Test {
  protected:
    void ExpectError(const std::string& message) {
        EXPECT_TRUE(doc.error);
        EXPECT_EQ(doc.errorMessage, message);
    }
    void ExpectNoError() {
        EXPECT_FALSE(doc.error) << doc.errorMessage;
        EXPECT_EQ(doc.errorMessage, "");
    }

    proplist::plist doc;
    proplist::plistDict& root = *doc.root;
};

// Runs work on a thread with a small stack, where recursion over a deep tree would overflow.
template <typename Work>
void OnSmallStack(Work work) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    auto run = [](void* argument) -> void* {
        (*static_cast<Work*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &work), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

}  // namespace testing_helpers
