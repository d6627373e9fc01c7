// SPDX-License-Identifier: BSD-2-Clause
// Where entries keep their texts: in the entry (short values), in the document's store (a
// file's texts, its keys shared), or on their own (set through the API, the key and a long
// value together). Random edits of loaded and new documents are checked against a plain
// model after every step, with values of every size handed in as views of the node itself.

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <proplist/plist.h>
#include "Helpers.h"

namespace {

using proplist::plist;
using proplist::plistDict;
using namespace testing_helpers;

using Model = std::vector<std::pair<std::string, std::string>>;

std::vector<std::pair<std::string, std::string>> Entries(const plistDict& node) {
    Model entries;
    for (const auto& [key, value] : node.values) {
        entries.emplace_back(std::string(key), std::string(value));
    }
    return entries;
}

Model::iterator Find(Model& model, const std::string& key) {
    for (auto it = model.begin(); it != model.end(); ++it) {
        if (it->first == key) {
            return it;
        }
    }
    return model.end();
}

// A value of one of the sizes that are stored differently: none, inline, long.
std::string RandomValue(std::mt19937& random) {
    static const char* const kValues[] = {"",
                                          "7",
                                          "eight ch",
                                          "nine char",
                                          "a value long enough for its own room",
                                          "tab\tand & <text>"};
    std::string value = kValues[random() % std::size(kValues)];
    if (random() % 4 == 0) {
        value.append(random() % 300, 'x');
    }
    return value;
}

// Random edits of a dictionary and an array; the node is checked against the model after
// each one.
void Exercise(plist& doc, std::uint32_t seed, Model dict, Model array) {
    std::mt19937 random(seed);
    plistDict& node = *doc.root->child("dict");
    plistDict& list = *doc.root->child("list");
    const auto key = [&random] { return "k" + std::to_string(random() % 12); };
    for (int step = 0; step < 300; ++step) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", step " + std::to_string(step));
        const auto op = random() % 7;
        if (op == 0 || op == 1) {
            // A value of its own, or a view of another entry's value or of its own.
            const std::string k = key();
            std::string value = RandomValue(random);
            if (!dict.empty() && random() % 2 == 0) {
                const auto& [viewedKey, viewedValue] = dict[random() % dict.size()];
                const std::string_view viewed = node.values.at(viewedKey);
                const std::size_t from = viewed.empty() ? 0 : random() % viewed.size();
                node.SetString(k, viewed.substr(from));
                value = viewedValue.substr(from);
            } else {
                node.SetString(k, value);
            }
            if (auto it = Find(dict, k); it != dict.end()) {
                it->second = value;
            } else {
                dict.emplace_back(k, value);
            }
        } else if (op == 2) {
            const std::string from = key();
            const std::string to = key();
            node.Rename(from, to);
            auto it = Find(dict, from);
            if (it != dict.end() && Find(dict, to) == dict.end()) {
                auto moved = std::move(*it);
                dict.erase(it);
                dict.emplace_back(to, std::move(moved.second));
            }
        } else if (op == 3) {
            const std::string k = key();
            node.Remove(k);
            if (auto it = Find(dict, k); it != dict.end()) {
                dict.erase(it);
            }
        } else if (op == 4) {
            std::string value = RandomValue(random);
            if (!array.empty() && random() % 2 == 0) {
                const std::size_t at = random() % array.size();
                list.AppendString(list.values.at(std::to_string(at)));
                value = array[at].second;
            } else {
                list.AppendString(value);
            }
            array.emplace_back(std::to_string(array.size()), value);
        } else if (op == 5 && !array.empty()) {
            const std::size_t at = random() % array.size();
            list.Remove(static_cast<std::int32_t>(at));
            array.erase(array.begin() + static_cast<std::ptrdiff_t>(at));
            for (std::size_t i = 0; i < array.size(); ++i) {
                array[i].first = std::to_string(i);
            }
        } else if (op == 6 && !dict.empty()) {
            // A long value rewritten shorter and longer again, in its own room.
            const std::string k = dict[random() % dict.size()].first;
            std::string value = RandomValue(random);
            node.SetString(k, value);
            Find(dict, k)->second = value;
        }
        ASSERT_EQ(Entries(node), dict);
        ASSERT_EQ(Entries(list), array);
    }
}

TEST(EntryStorage, RandomEditsOfNewAndLoadedDocumentsMatchAModel) {
    ScratchFolder folder;
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        {
            plist doc;
            doc.root->child("dict");
            doc.root->AddArray("list");
            Exercise(doc, seed, {}, {});
        }
        // The same edits of a document whose texts come from a file, shared and in its store.
        const std::filesystem::path path = folder / "loaded.plist";
        WriteFile(path, PlistFile("<key>dict</key><dict><key>k1</key><string>from the file, "
                                  "long enough</string><key>k2</key><string>short</string>"
                                  "<key>k3</key><string></string></dict>"
                                  "<key>list</key><array><string>0</string><string>one and "
                                  "more text</string></array>"));
        plist doc(path);
        ASSERT_FALSE(doc.error) << doc.errorMessage;
        Exercise(doc, seed, {{"k1", "from the file, long enough"}, {"k2", "short"}, {"k3", ""}},
                 {{"0", "0"}, {"1", "one and more text"}});
        // What was edited is saved and read back alike.
        doc.error = false;
        doc.Save();
        ASSERT_FALSE(doc.error) << doc.errorMessage;
        plist again(path);
        EXPECT_EQ(Entries(*again.root->child("dict")), Entries(*doc.root->child("dict")));
        EXPECT_EQ(Entries(*again.root->child("list")), Entries(*doc.root->child("list")));
    }
}

}  // namespace

namespace {

// A text of 4 GiB and a few bytes, mapped without memory behind it: enough to show that such
// a key or value is refused rather than cut to its length in 32 bits.
class HugeText {
  public:
    HugeText() {
        void* mapped =
            ::mmap(nullptr, kSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        data_ = mapped == MAP_FAILED ? nullptr : static_cast<const char*>(mapped);
    }
    ~HugeText() {
        if (data_ != nullptr) {
            ::munmap(const_cast<char*>(data_), kSize);
        }
    }
    HugeText(const HugeText&) = delete;
    HugeText& operator=(const HugeText&) = delete;
    bool ok() const { return data_ != nullptr; }
    std::string_view view() const { return {data_, kSize}; }

  private:
    static constexpr std::size_t kSize = (std::size_t{4} << 30) + 16;
    const char* data_ = nullptr;
};

// A document, and a text of 4 GiB and more to store in it; skipped where no such text fits
// the address space.
class HugeEntryStorage : public DocumentTest {
  protected:
    void SetUp() override {
        if (sizeof(std::size_t) < 8) {
            GTEST_SKIP() << "no such text fits this machine's address space";
        }
        huge.emplace();
        ASSERT_TRUE(huge->ok());
    }

    std::optional<HugeText> huge;
};

TEST_F(HugeEntryStorage, KeysAndValuesOf4GiBOrMoreAreRefusedNotCut) {
    root.AddArray("list");
    plistDict& list = *root.child("list");
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"SetString value", [&] { root.SetString("k", huge->view()); }},
        {"SetData value", [&] { root.SetData("k", huge->view()); }},
        {"SetString key", [&] { root.SetString(huge->view(), "v"); }},
        {"AddChild key", [&] { root.AddChild(huge->view()); }},
        {"AddArray key", [&] { root.AddArray(huge->view()); }},
        {"child key", [&] { EXPECT_EQ(root.child(huge->view()), nullptr); }},
        {"AppendString value", [&] { list.AppendString(huge->view()); }},
    };
    for (const auto& [name, store] : cases) {
        SCOPED_TRACE(name);
        store();
        EXPECT_TRUE(doc.error);
        EXPECT_NE(doc.errorMessage.find("4 GiB"), std::string::npos) << doc.errorMessage;
        EXPECT_EQ(root.count(), 1);
        EXPECT_EQ(list.count(), 0);
    }
}

// A getter whose default cannot be stored reports that and returns "": there is no entry to
// read afterwards. (The getters of numbers and booleans have the same guard; only a key of
// 4 GiB, which they copy first, could reach it.)
TEST_F(HugeEntryStorage, TextGettersWhoseDefaultCannotBeStoredReturnNothing) {
    const std::vector<std::pair<const char*, std::function<std::string()>>> cases = {
        {"GetValue", [&] { return root.GetValue("k", huge->view()); }},
        {"GetString", [&] { return root.GetString("k", huge->view()); }},
        {"GetData", [&] { return root.GetData("k", huge->view()); }},
    };
    for (const auto& [name, get] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(get(), "");
        EXPECT_TRUE(doc.error);
        EXPECT_NE(doc.errorMessage.find("4 GiB"), std::string::npos) << doc.errorMessage;
        EXPECT_EQ(root.count(), 0);
    }
}

}  // namespace
