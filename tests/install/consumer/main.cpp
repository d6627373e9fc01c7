// SPDX-License-Identifier: BSD-2-Clause
// Uses the installed library the way another program would: writes a document, reads it back
// and checks what it reads. Prints "ok" and exits 0, or says what went wrong.
#include <filesystem>
#include <iostream>
#include <string>

#include <proplist/plist.h>

namespace {

int Fail(const std::string& what) {
    std::cerr << "consumer: " << what << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return Fail("usage: consumer <scratch folder>");
    }
    const std::filesystem::path file = std::filesystem::path(argv[1]) / "consumer.plist";
    std::filesystem::remove(file);
    {
        proplist::plist doc(file);
        // A new file: the document reports that it does not exist yet, and is ready to save.
        doc.error = false;
        doc.root->SetString("Name", "Tallyback");
        doc.root->SetInteger("Count", 42);
        doc.root->child("Rates")->SetReal("GST", 5.5);
        doc.Save();
        if (doc.error) {
            return Fail("save failed: " + doc.errorMessage);
        }
    }
    proplist::plist doc(file);
    if (doc.error) {
        return Fail("load failed: " + doc.errorMessage);
    }
    if (doc.root->GetString("Name") != "Tallyback" || doc.root->GetInteger("Count") != 42 ||
        doc.root->child("Rates")->GetReal("GST") != 5.5) {
        return Fail("read back other values than were written");
    }
    std::cout << "ok\n";
    return 0;
}
