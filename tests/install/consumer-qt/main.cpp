// SPDX-License-Identifier: BSD-2-Clause
// Keeps settings through QSettings in a property list, the way another Qt program would:
// writes them, reads them back with a QSettings that has not seen them, and checks them.
// Prints "ok" and exits 0, or says what went wrong.
#include <iostream>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>

#include <proplist/plist.h>
#include <proplist/qt/PlistSettings.h>

namespace {

int Fail(const char* what) {
    std::cerr << "qt_consumer: " << what << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        return Fail("usage: qt_consumer <scratch folder>");
    }
    const QString file = QDir(QString::fromLocal8Bit(argv[1])).filePath("qt_consumer.plist");
    const QString copy = file + ".copy";
    QFile::remove(file);
    QFile::remove(copy);
    {
        QSettings settings(file, proplist::qt::PlistSettingsFormat());
        settings.setValue("Window/X", 120);
        settings.setValue("Name", "Tallyback");
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            return Fail("sync failed");
        }
    }
    // The library reads what the format wrote: the group is a dictionary.
    proplist::plist doc(file.toStdString());
    if (doc.error || doc.root->child("Window")->GetInteger("X") != 120) {
        return Fail("the library does not read the settings written");
    }
    if (!QFile::copy(file, copy)) {
        return Fail("could not copy the settings");
    }
    QSettings settings(copy, proplist::qt::PlistSettingsFormat());
    if (settings.status() != QSettings::NoError || settings.value("Window/X").toInt() != 120 ||
        settings.value("Name").toString() != "Tallyback") {
        return Fail("read back other settings than were written");
    }
    std::cout << "ok\n";
    return 0;
}
