// SPDX-License-Identifier: BSD-2-Clause
// Uses the installed library the way another program would: writes a document, reads it back
// and checks what it reads, through the inline parts of the headers as well (the views of a
// node's values and types, a clipboard and a control of its own), so that a symbol they need
// and the shared library does not export fails to link. Prints "ok" and exits 0, or says
// what went wrong.
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include <proplist/clipboard.h>
#include <proplist/plist.h>

namespace {

int Fail(const std::string& what) {
    std::cerr << "consumer: " << what << "\n";
    return 1;
}

// A control of the program's own, over the library's interface.
class Field : public proplist::EditField {
  public:
    std::string Name() const override { return "Field"; }
    std::string Text() const override { return text; }
    void SetText(const std::string& t) override { text = t; }
    std::string text = "typed";
};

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
        Field field;
        doc.root->SetEditField(field);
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
    const proplist::plistDict& root = *doc.root;
    std::string seen;
    for (const auto& [key, type] : root.types) {
        seen += std::string(key) + ":" + std::string(type) + " ";
    }
    if (seen != "Name:string Count:integer Rates:dict Field:string " ||
        root.values.at("Name") != "Tallyback" || root.values.contains("Rates")) {
        return Fail("the views of the root show " + seen);
    }
    Field field;
    field.text.clear();
    doc.root->GetEditField(field);
    if (field.text != "typed") {
        return Fail("the edit field came back as " + field.text);
    }
    proplist::MemoryClipboard clipboard;
    proplist::SetClipboard(&clipboard);
    doc.Dump();
    proplist::SetClipboard(nullptr);
    if (clipboard.Text().find("<string>Tallyback</string>") == std::string::npos) {
        return Fail("the dump holds " + clipboard.Text());
    }
    std::cout << "ok\n";
    return 0;
}
