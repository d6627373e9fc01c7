// SPDX-License-Identifier: BSD-2-Clause
#include "datafile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace tallyback {

QString DataFile(const QString& name) {
    const QString relative = QStringLiteral("tallyback/") + name;
    // With the program in /opt/t/bin and the name "rates", this is
    // /opt/t/bin/../share/tallyback/rates.
    const QString beside =
        QDir(QCoreApplication::applicationDirPath()).filePath("../share/" + relative);
    if (QFileInfo::exists(beside)) {
        // cleanPath folds the "bin/.." away, giving /opt/t/share/tallyback/rates.
        return QDir::cleanPath(beside);
    }
    const QString file = QStandardPaths::locate(QStandardPaths::GenericDataLocation, relative);
    // When no file matches, a folder by that name is looked up; locate gives an empty string when
    // neither is found.
    return file.isEmpty() ? QStandardPaths::locate(QStandardPaths::GenericDataLocation, relative,
                                                   QStandardPaths::LocateDirectory)
                          : file;
}

}  // namespace tallyback
