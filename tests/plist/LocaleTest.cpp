// SPDX-License-Identifier: BSD-2-Clause
// Numbers under a locale whose decimal separator is a comma, as a Qt program runs when the
// user has one: nothing the library reads or writes may change with it.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

#include <proplist/plist.h>
#include "Helpers.h"

namespace {

using proplist::plist;
using namespace testing_helpers;

// Switches the C and C++ locales to a comma-decimal one for the test's length; skips the test
// when the machine has none.
class CommaLocale : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = std::setlocale(LC_ALL, nullptr);
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
            if (std::setlocale(LC_ALL, name) != nullptr) {
                char text[16];
                std::snprintf(text, sizeof text, "%.1f", 1.5);
                if (std::string(text) == "1,5") {
                    return;
                }
            }
        }
        std::setlocale(LC_ALL, saved_.c_str());
        GTEST_SKIP() << "no comma-decimal locale on this machine";
    }
    void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

    ScratchFolder folder_;

  private:
    std::string saved_;
};

TEST_F(CommaLocale, XmlRealsAndIntegersReadAndWriteUnchanged) {
    const auto path = folder_ / "numbers.plist";
    WriteFile(path,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
              "\t<key>half</key>\n\t<real>1.5</real>\n"
              "\t<key>small</key>\n\t<real>-2.5e-08</real>\n"
              "\t<key>count</key>\n\t<integer>1234567</integer>\n"
              "</dict>\n</plist>\n");
    plist doc(path);
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    EXPECT_EQ(doc.root->GetDouble("half"), 1.5);
    EXPECT_EQ(doc.root->GetDouble("small"), -2.5e-08);
    EXPECT_EQ(doc.root->GetInteger("count"), 1234567);

    doc.root->SetDouble("quarter", 2.25);
    doc.root->SetReal("tenth", 0.1);
    doc.root->SetInteger("rounded", 7.5);
    EXPECT_EQ(doc.root->values.at("quarter"), "2.25");
    EXPECT_EQ(doc.root->values.at("tenth"), "0.1");
    EXPECT_EQ(doc.root->values.at("rounded"), "8");
    doc.Save();
    ASSERT_FALSE(doc.error) << doc.errorMessage;

    const std::string saved = ReadFile(path);
    EXPECT_NE(saved.find("<real>1.5</real>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("<real>2.25</real>"), std::string::npos) << saved;
    EXPECT_EQ(saved.find(','), std::string::npos) << saved;

    plist again(path);
    ASSERT_FALSE(again.error) << again.errorMessage;
    EXPECT_EQ(again.root->GetDouble("tenth"), 0.1);
    EXPECT_EQ(again.root->GetDouble("half"), 1.5);
}

}  // namespace
