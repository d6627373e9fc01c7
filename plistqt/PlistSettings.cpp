// SPDX-License-Identifier: BSD-2-Clause
// The format's entry points, and what it knows of each file it read. The format's parts:
// IniText (the INI format's spellings), SettingsKeys (key paths), SettingsReader and
// SettingsWriter.
#include <proplist/qt/PlistSettings.h>

#include <QByteArray>
#include <QFileDevice>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QMutex>
#include <QMutexLocker>
#include <string>
#include <string_view>

#include <proplist/plist.h>
#include "SettingsReader.h"
#include "SettingsWriter.h"

namespace proplist::qt {

namespace {

// What the format knows of each file it read: whether it refused it, so that it is not
// written over, and whether it was a binary property list, so that it stays one.
struct FileState {
    bool refused = false;
    bool binary = false;
};

QMutex filesLock;
QHash<QString, FileState>& Files() {
    static QHash<QString, FileState> files;
    return files;
}

QString FileNameOf(QIODevice& device) {
    const auto* file = qobject_cast<QFileDevice*>(&device);
    return file != nullptr ? file->fileName() : QString();
}

bool Read(QIODevice& device, QSettings::SettingsMap& map, bool* binary) {
    const QByteArray bytes = device.readAll();
    return detail::ReadSettingsTree(std::string_view(bytes.constData(), std::size_t(bytes.size())),
                                    map, binary);
}

bool ReadFile(QIODevice& device, QSettings::SettingsMap& map) {
    bool binary = false;
    const bool ok = Read(device, map, &binary);
    const QString name = FileNameOf(device);
    if (!name.isEmpty()) {
        const QMutexLocker lock(&filesLock);
        Files().insert(name, FileState{!ok, ok && binary});
    }
    return ok;
}

bool WriteFile(QIODevice& device, const QSettings::SettingsMap& map) {
    FileState state;
    const QString name = FileNameOf(device);
    if (!name.isEmpty()) {
        const QMutexLocker lock(&filesLock);
        state = Files().value(name);
    }
    if (state.refused) {
        // QSettings writes its own keys over a file it could not read; only a file that has
        // gone or been emptied since may be written.
        const QFileInfo file(name);
        if (file.exists() && file.size() > 0) {
            return false;
        }
        state = FileState{};
    }
    if (!WritePlistSettings(device, map, state.binary)) {
        return false;
    }
    if (!name.isEmpty()) {
        const QMutexLocker lock(&filesLock);
        Files().insert(name, state);
    }
    return true;
}

}  // namespace

QSettings::Format PlistSettingsFormat() {
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("plist"), ReadFile, WriteFile, Qt::CaseSensitive);
    return format;
}

bool ReadPlistSettings(QIODevice& device, QSettings::SettingsMap& map) {
    return Read(device, map, nullptr);
}

bool WritePlistSettings(QIODevice& device, const QSettings::SettingsMap& map, bool binary) {
    plist doc;
    if (!detail::WriteSettingsTree(doc, map)) {
        return false;
    }
    std::string bytes;
    if (!doc.SaveToMemory(bytes, binary ? Format::binary : Format::xml)) {
        return false;
    }
    return device.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

}  // namespace proplist::qt
