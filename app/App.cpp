#include "app/App.h"

App::App(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName("Tallyback");
    setApplicationVersion(TALLYBACK_VERSION);
    setOrganizationDomain("tallyback.org");
}
