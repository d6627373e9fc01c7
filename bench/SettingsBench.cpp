// SPDX-License-Identifier: BSD-2-Clause
// Syncing QSettings of 1,000 keys through the property-list format against the library's own
// save of the same tree: each round changes one value and writes the whole file, both ways
// in turn, and the medians are compared (goal: the sync takes at most 1.2 times the save).
// Then the format's own part, the settings written into memory, against the library's save
// of the tree into memory; and last QSettings' own part, a sync of the same keys through a
// format that writes bytes made beforehand: its lock file, synced to disk, its merge of the
// keys, and a new file renamed over the old one, which no format can spare it.
//
// usage: settings_bench <scratch folder> [rounds]

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <proplist/plist.h>
#include <proplist/qt/PlistSettings.h>

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// 1,000 keys shaped like an application's settings: 100 groups of ten values of the common
// types, some groups nested.
void Fill(QSettings& settings) {
    for (int group = 0; group < 100; ++group) {
        const QString prefix = group % 4 == 0 ? QStringLiteral("Panels/Panel%1/").arg(group)
                                              : QStringLiteral("Group%1/").arg(group);
        settings.setValue(prefix + "Name", QStringLiteral("A setting's name %1").arg(group));
        settings.setValue(prefix + "Visible", group % 2 == 0);
        settings.setValue(prefix + "Left", group * 7);
        settings.setValue(prefix + "Top", -group);
        settings.setValue(prefix + "Scale", 1.0 + group / 64.0);
        settings.setValue(prefix + "Path",
                          QStringLiteral("/home/user/Documents/file%1.txt").arg(group));
        settings.setValue(prefix + "Count", qlonglong(group) << 40);
        settings.setValue(prefix + "Recent", QStringList{"one", "two", "three"});
        settings.setValue(prefix + "Opened",
                          QDateTime::fromSecsSinceEpoch(1700000000 + group, Qt::UTC));
        settings.setValue(prefix + "State", QByteArray(32, char(group)));
    }
}

QByteArray& Ready() {
    static QByteArray bytes;
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: settings_bench <scratch folder> [rounds]\n");
        return 2;
    }
    int rounds = 41;
    if (argc > 2) {
        std::from_chars(argv[2], argv[2] + std::char_traits<char>::length(argv[2]), rounds);
    }
    const std::filesystem::path folder(argv[1]);
    std::filesystem::create_directories(folder);
    const std::filesystem::path settingsFile = folder / "settings-bench.plist";
    const std::filesystem::path libraryFile = folder / "settings-bench-library.plist";
    std::filesystem::remove(settingsFile);

    QSettings settings(QString::fromStdString(settingsFile.string()),
                       proplist::qt::PlistSettingsFormat());
    Fill(settings);
    settings.sync();
    if (settings.status() != QSettings::NoError || settings.allKeys().size() != 1000) {
        std::fprintf(stderr, "settings_bench: could not write the settings\n");
        return 1;
    }
    // The same tree, loaded by the library and saved to a file of its own.
    std::filesystem::copy_file(settingsFile, libraryFile,
                               std::filesystem::copy_options::overwrite_existing);
    proplist::plist doc(libraryFile);
    if (doc.error) {
        std::fprintf(stderr, "settings_bench: %s\n", doc.errorMessage.c_str());
        return 1;
    }
    proplist::plistDict* group = doc.root->child("Group1");

    std::vector<double> syncs;
    std::vector<double> saves;
    for (int round = 0; round < rounds; ++round) {
        const auto syncStart = Clock::now();
        settings.setValue(QStringLiteral("Group1/Left"), round);
        settings.sync();
        const auto syncEnd = Clock::now();
        group->SetInteger("Left", round);
        doc.Save();
        const auto saveEnd = Clock::now();
        if (settings.status() != QSettings::NoError || doc.error) {
            std::fprintf(stderr, "settings_bench: a round failed\n");
            return 1;
        }
        syncs.push_back(std::chrono::duration<double, std::milli>(syncEnd - syncStart).count());
        saves.push_back(std::chrono::duration<double, std::milli>(saveEnd - syncEnd).count());
    }
    const double sync = Median(syncs);
    const double save = Median(saves);
    std::printf(
        "  QSettings sync of 1,000 keys: %.3f ms, the library's save of the same tree: "
        "%.3f ms (%ju bytes); ratio %.2f (goal: <= 1.20)\n",
        sync, save, std::uintmax_t(std::filesystem::file_size(libraryFile)), sync / save);

    QSettings::SettingsMap map;
    for (const QString& key : settings.allKeys()) {
        map.insert(key, settings.value(key));
    }
    std::vector<double> writes;
    std::vector<double> memorySaves;
    for (int round = 0; round < rounds; ++round) {
        const auto writeStart = Clock::now();
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        const bool written = proplist::qt::WritePlistSettings(buffer, map);
        const auto writeEnd = Clock::now();
        std::string bytes;
        const bool saved = doc.SaveToMemory(bytes);
        const auto saveEnd = Clock::now();
        if (!written || !saved) {
            std::fprintf(stderr, "settings_bench: a round in memory failed\n");
            return 1;
        }
        writes.push_back(std::chrono::duration<double, std::milli>(writeEnd - writeStart).count());
        memorySaves.push_back(
            std::chrono::duration<double, std::milli>(saveEnd - writeEnd).count());
    }
    std::printf("  in memory: the format's write %.3f ms, the library's SaveToMemory %.3f ms\n",
                Median(writes), Median(memorySaves));

    // QSettings' own part: a sync of the same keys through a format that writes bytes made
    // beforehand.
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        proplist::qt::WritePlistSettings(buffer, map);
        Ready() = buffer.data();
    }
    const QSettings::Format ready = QSettings::registerFormat(
        QStringLiteral("ready"), [](QIODevice&, QSettings::SettingsMap&) { return true; },
        [](QIODevice& device, const QSettings::SettingsMap&) {
            return device.write(Ready()) == Ready().size();
        });
    const std::filesystem::path readyFile = folder / "settings-bench.ready";
    std::filesystem::remove(readyFile);
    QSettings floor(QString::fromStdString(readyFile.string()), ready);
    Fill(floor);
    std::vector<double> floors;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        floor.setValue(QStringLiteral("Group1/Left"), round);
        floor.sync();
        floors.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::printf("  QSettings' own file handling (a format writing ready bytes): %.3f ms\n",
                Median(floors));
    std::filesystem::remove(readyFile);
    std::filesystem::remove(settingsFile);
    std::filesystem::remove(libraryFile);
    return 0;
}
