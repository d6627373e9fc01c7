#include "App.h"

#include <QMessageBox>

#include "Language.h"

#include <proplist/clipboard.h>
#include <proplist/plist.h>

App::App(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName("Tallyback");
    setApplicationVersion(TALLYBACK_VERSION);
    setOrganizationDomain("tallyback.org");
    // Lets a Wayland desktop match the windows to the installed desktop entry and its icon.
    setDesktopFileName("org.tallyback.Tallyback");
    // Failures the property-list library reports in debug mode reach the user in a dialog.
    proplist::SetMessageBox([](const std::string& message) {
        QMessageBox::warning(activeWindow(), applicationName(), QString::fromStdString(message));
    });
    proplist::SetClipboard(&clipboard_);
    tallyback::InstallTranslations();
}

App::~App() {
    proplist::SetClipboard(nullptr);
}
