// SPDX-License-Identifier: BSD-2-Clause
// The nodes' key index: its hash, and children replaced in place whatever their number.

#include <gtest/gtest.h>

#include <string>

#include <proplist/plist.h>
#include "Helpers.h"
#include "hash.h"

namespace {

using proplist::plist;
using namespace testing_helpers;

TEST(KeyIndexHash, SipHashGivesTheReferenceValues) {
    // The reference implementation's vectors: key 00..0f, message 00, 01, ... of each length.
    std::string message;
    for (int i = 0; i < 16; ++i) {
        message.push_back(static_cast<char>(i));
    }
    const std::uint64_t k0 = 0x0706050403020100ULL;
    const std::uint64_t k1 = 0x0f0e0d0c0b0a0908ULL;
    using proplist::hash::SipHash;
    EXPECT_EQ((SipHash<2, 4>(k0, k1, message.substr(0, 0))), 0x726fdb47dd0e0e31ULL);
    EXPECT_EQ((SipHash<2, 4>(k0, k1, message.substr(0, 1))), 0x74f839c593dc67fdULL);
    EXPECT_EQ((SipHash<2, 4>(k0, k1, message.substr(0, 15))), 0xa129ca6149be45e5ULL);
    // Every byte of the key counts.
    EXPECT_NE(proplist::hash::OfKey("key-a"), proplist::hash::OfKey("key-b"));
    EXPECT_EQ(proplist::hash::OfKey("same"), proplist::hash::OfKey(std::string("same")));
}

TEST(KeyIndexReplace, ChildrenReplacedByLaterEntriesKeepTheirOwnContent) {
    // Many children, then every third replaced by a scalar and every third by a new node: each
    // key must still lead to its own node.
    std::string body;
    for (int i = 0; i < 200; ++i) {
        body += "<key>k" + std::to_string(i) + "</key><dict><key>id</key><integer>" +
                std::to_string(i) + "</integer></dict>\n";
    }
    for (int i = 0; i < 200; i += 3) {
        body +=
            "<key>k" + std::to_string(i) + "</key><string>s" + std::to_string(i) + "</string>\n";
    }
    for (int i = 1; i < 200; i += 3) {
        body += "<key>k" + std::to_string(i) + "</key><array><integer>" + std::to_string(-i) +
                "</integer></array>\n";
    }
    ScratchFolder folder;
    WriteFile(folder / "r.plist", PlistFile(body));
    plist doc(folder / "r.plist");
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    ASSERT_EQ(doc.root->count(), 200);
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        const std::string key = "k" + std::to_string(i);
        if (i % 3 == 0) {
            EXPECT_EQ(doc.root->GetString(key), "s" + std::to_string(i));
        } else if (i % 3 == 1) {
            EXPECT_EQ(Describe(*doc.root->child(key)), "[0:integer=" + std::to_string(-i) + "]");
        } else {
            EXPECT_EQ(Describe(*doc.root->child(key)), "{id:integer=" + std::to_string(i) + "}");
        }
    }
    // Replaced children are gone from the file too.
    doc.Save();
    plist again(folder / "r.plist");
    EXPECT_EQ(Describe(*again.root), Describe(*doc.root));
}

}  // namespace
