// SPDX-License-Identifier: BSD-2-Clause
#include "RatesMenu.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>

#include <proplist/plist.h>
#include "TaxCalculation.h"
#include "datafile.h"
#include "numbers.h"
#include "settings.h"

namespace tallyback {

namespace {

// A menu of thousands of items cannot be used, and would take long to build: a table longer
// than this is read only this far.
constexpr int kMostPresets = 200;
constexpr int kLongestName = 80;
constexpr qint64 kLargestTable = 1 << 20;

// Names of the shipped entries and of the taxes, for the translations; a name the user
// gives is shown as given.
const char* const kContext = "tallyback::RatesMenu";
[[maybe_unused]] const char* const kNames[] = {
    QT_TRANSLATE_NOOP("tallyback::RatesMenu", "Newfoundland and Labrador"),
    QT_TRANSLATE_NOOP("tallyback::RatesMenu", "Prince Edward Island"),
    QT_TRANSLATE_NOOP("tallyback::RatesMenu", "Nova Scotia"),
    QT_TRANSLATE_NOOP("tallyback::RatesMenu", "New Brunswick"),
    QT_TRANSLATE_NOOP("tallyback::RatesMenu", "Quebec"),
    QT_TRANSLATE_NOOP("tallyback::RatesMenu", "Ontario"),
    QT_TRANSLATE_NOOP("tallyback::RatesMenu", "Manitoba"),
    QT_TRANSLATE_NOOP("tallyback::RatesMenu", "Saskatchewan"),
    QT_TRANSLATE_NOOP("tallyback::RatesMenu", "Alberta"),
    QT_TRANSLATE_NOOP("tallyback::RatesMenu", "British Columbia"),
    QT_TRANSLATE_NOOP("tallyback::RatesMenu", "Yukon"),
    QT_TRANSLATE_NOOP("tallyback::RatesMenu", "Northwest Territories"),
    QT_TRANSLATE_NOOP("tallyback::RatesMenu", "Nunavut"),
    QT_TRANSLATE_NOOP("tallyback::RatesMenu", "HST"),
    QT_TRANSLATE_NOOP("tallyback::RatesMenu", "QST"),
    QT_TRANSLATE_NOOP("tallyback::RatesMenu", "PST"),
};

QString Translated(const QString& text) {
    return QCoreApplication::translate(kContext, text.toUtf8().constData());
}

// A rate as a table may give it: plain decimal digits with at most one point.
bool IsRate(const QString& text) {
    static const QRegularExpression rate(R"(^[0-9]{1,6}(\.[0-9]{1,6})?$)");
    return rate.match(text).hasMatch();
}

double RateValue(const QString& text) {
    return Val(TypedNumber(text).toStdString());
}

// The sum of two rates, e.g. 13 for 5 + 8, to the rates' own six decimals.
QString Sum(const QString& a, const QString& b) {
    const double sum = std::round((RateValue(a) + RateValue(b)) * 1e6) / 1e6;
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, sum);
    return QString::fromLatin1(text, written.ptr - text);
}

// A scalar entry of a table as text: a rate may be written as a string, an integer or a real.
QString Scalar(proplist::plistDict& entry, const char* key) {
    const std::string type = entry.GetType(key);
    if (type != "string" && type != "integer" && type != "real" && type != "date") {
        return QString();
    }
    return QString::fromStdString(entry.GetValue(key)).trimmed();
}

}  // namespace

RateTable ReadRateTable(const QString& path) {
    RateTable table;
    const QFileInfo info(path);
    if (path.isEmpty() || (!info.exists() && !info.isSymLink())) {
        return table;
    }
    table.found = true;
    // A link that cannot be followed (to itself, in a loop, to a file that is gone) is a table
    // the user has but cannot be read, not a missing one.
    if (!info.exists()) {
        table.error = QStringLiteral("A link that leads to no file");
        return table;
    }
    // Only a plain file is read: a pipe or a device in its place would never end, and a
    // table of rates is never large.
    if (!info.isFile()) {
        table.error = QStringLiteral("Not a regular file");
        return table;
    }
    if (info.size() > kLargestTable) {
        table.error = QStringLiteral("Larger than 1 MiB");
        return table;
    }
    proplist::plist doc(QFile::encodeName(path).toStdString());
    // A binary table is read through an XML copy beside it, which is not wanted there.
    doc.Cleanup();
    if (doc.error) {
        table.error = QString::fromStdString(doc.errorMessage);
        table.line = doc.errorLine;
        return table;
    }
    proplist::plistDict& root = *doc.root;
    if (root.GetType("Rates") != "array") {
        table.error = QStringLiteral("No array \"Rates\" in the root dictionary");
        return table;
    }
    proplist::plistDict* rates = root.child("Rates");
    for (std::int32_t i = 0; i < rates->count() && table.presets.size() < kMostPresets; ++i) {
        if (rates->GetType(std::to_string(i)) != "dict") {
            continue;
        }
        proplist::plistDict& entry = *rates->index(i);
        RatePreset preset;
        preset.name = Scalar(entry, "Name").simplified().left(kLongestName);
        preset.tax = Scalar(entry, "Tax").simplified().left(kLongestName);
        preset.gst = Scalar(entry, "GST");
        preset.pst = entry.Exists("PST") ? Scalar(entry, "PST") : QStringLiteral("0");
        preset.since = Scalar(entry, "Since").left(10);
        preset.source = Scalar(entry, "Source").left(200);
        if (!preset.name.isEmpty() && IsRate(preset.gst) && IsRate(preset.pst)) {
            table.presets << preset;
        }
    }
    return table;
}

QVector<RatePreset> MergeRateTables(const QVector<RatePreset>& shipped,
                                    const QVector<RatePreset>& user) {
    QVector<RatePreset> merged = shipped;
    for (const RatePreset& entry : user) {
        auto same = std::find_if(merged.begin(), merged.end(),
                                 [&](const RatePreset& p) { return p.name == entry.name; });
        if (same != merged.end()) {
            *same = entry;
        } else if (merged.size() < kMostPresets) {
            merged << entry;
        }
    }
    return merged;
}

QString ShippedRatesPath() {
    return DataFile("rates.plist");
}

QString UserRatesPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath("org.tallyback.Tallyback.rates.plist");
}

QString RatesMenu::ItemText(const RatePreset& preset) {
    QString name = Translated(preset.name);
    name.replace('&', "&&");
    const QString tax = Translated(preset.tax.isEmpty() ? QStringLiteral("PST") : preset.tax);
    if (RateValue(preset.pst) == 0) {
        return tr("%1 — GST %2%").arg(name, ShownNumber(preset.gst));
    }
    if (preset.tax == QLatin1String("HST")) {
        return tr("%1 — HST %2% (%3 + %4)")
            .arg(name, ShownNumber(Sum(preset.gst, preset.pst)), ShownNumber(preset.gst),
                 ShownNumber(preset.pst));
    }
    return tr("%1 — GST %2% + %3 %4%")
        .arg(name, ShownNumber(preset.gst), tax, ShownNumber(preset.pst));
}

RatesMenu::RatesMenu(QMenu* menu, QLineEdit* gst, QLineEdit* pst, QCheckBox* includesGst,
                     QCheckBox* includesPst)
    : QObject(menu),
      menu_(menu),
      gst_(gst),
      pst_(pst),
      includesGst_(includesGst),
      includesPst_(includesPst),
      watcher_(new QFileSystemWatcher(this)),
      reload_(new QTimer(this)) {
    setObjectName("RatesMenuItems");
    menu_->setToolTipsVisible(true);
    menu_->setAccessibleName(tr("Rates"));
    connect(gst_, &QLineEdit::textChanged, this, &RatesMenu::UpdateChecks);
    connect(pst_, &QLineEdit::textChanged, this, &RatesMenu::UpdateChecks);
    // An editor saving the file may write it several times, or replace it: one reading
    // once it has settled.
    reload_->setSingleShot(true);
    reload_->setInterval(100);
    connect(reload_, &QTimer::timeout, this, [this] {
        // The folder holds the settings of many programs: read again only for this file.
        if (Stamp() != stamp_) {
            Reload();
        }
    });
    connect(watcher_, &QFileSystemWatcher::fileChanged, reload_, qOverload<>(&QTimer::start));
    connect(watcher_, &QFileSystemWatcher::directoryChanged, reload_, qOverload<>(&QTimer::start));
    Reload();
}

QString RatesMenu::Stamp() {
    const QFileInfo info(UserRatesPath());
    return info.exists() ? QString("%1 %2 %3")
                               .arg(info.size())
                               .arg(info.lastModified().toMSecsSinceEpoch())
                               .arg(info.metadataChangeTime().toMSecsSinceEpoch())
                         : QString();
}

void RatesMenu::Reload() {
    stamp_ = Stamp();
    Rebuild(ReadRateTable(ShippedRatesPath()), ReadRateTable(UserRatesPath()));
    Watch();
}

void RatesMenu::Watch() {
    const QStringList watched = watcher_->files() + watcher_->directories();
    if (!watched.isEmpty()) {
        watcher_->removePaths(watched);
    }
    // The folder, for a file made, replaced or removed; the file, for one written in place.
    const QString user = UserRatesPath();
    const QString folder = QFileInfo(user).absolutePath();
    if (QFileInfo::exists(folder)) {
        watcher_->addPath(folder);
    }
    if (QFileInfo::exists(user)) {
        watcher_->addPath(user);
    }
}

void RatesMenu::Rebuild(const RateTable& shipped, const RateTable& user) {
    menu_->clear();
    items_.clear();
    // A damaged user file adds nothing, but is left as it is for its owner to mend.
    presets_ = MergeRateTables(shipped.presets,
                               user.error.isEmpty() ? user.presets : QVector<RatePreset>());
    for (const RatePreset& preset : presets_) {
        QAction* item = menu_->addAction(ItemText(preset));
        item->setObjectName("RatePreset");
        item->setData(preset.name);
        item->setCheckable(true);
        if (!preset.since.isEmpty() || !preset.source.isEmpty()) {
            item->setToolTip(tr("In force since %1\nSource: %2")
                                 .arg(preset.since.isEmpty() ? tr("(not given)") : preset.since,
                                      preset.source.isEmpty() ? tr("(not given)") : preset.source));
        }
        const QString name = preset.name;
        connect(item, &QAction::triggered, this, [this, name] { Choose(name); });
        items_ << item;
    }

    const auto note = [this](const QString& text) {
        QAction* item = menu_->addAction(text);
        item->setObjectName("RatesProblem");
        item->setEnabled(false);
    };
    const auto unread = [](const QString& path, const RateTable& table) {
        const QString file = QDir::toNativeSeparators(path);
        return table.line > 0 ? tr("Could not read %1 at line %2").arg(file).arg(table.line)
                              : tr("Could not read %1").arg(file);
    };
    if (!shipped.found || !shipped.error.isEmpty() || !user.error.isEmpty()) {
        if (!presets_.isEmpty()) {
            menu_->addSeparator();
        }
        if (!shipped.found) {
            note(tr("The rates table installed with the program is missing"));
        } else if (!shipped.error.isEmpty()) {
            note(unread(ShippedRatesPath(), shipped));
        }
        if (!user.error.isEmpty()) {
            note(unread(UserRatesPath(), user));
        }
    }
    menu_->addSeparator();
    QAction* edit = menu_->addAction(tr("&Edit Rates…"));
    edit->setObjectName("EditRates");
    edit->setToolTip(QDir::toNativeSeparators(UserRatesPath()));
    connect(edit, &QAction::triggered, this, &RatesMenu::EditRates);
    UpdateChecks();
}

bool RatesMenu::Choose(const QString& name) {
    const auto preset = std::find_if(presets_.begin(), presets_.end(),
                                     [&](const RatePreset& p) { return p.name == name; });
    if (preset == presets_.end()) {
        return false;
    }
    const RatePreset chosen = *preset;
    {
        // Half-way, with one rate written, the fields match neither the old entry nor this.
        const QScopedValueRollback<bool> choosing(choosing_, true);
        // A rate longer than its narrow field shows from its start: 9.97, not 975. It is
        // written as the menu shows it, with a decimal comma in French.
        for (auto [field, rate] : {std::pair{gst_, chosen.gst}, std::pair{pst_, chosen.pst}}) {
            field->setText(ShownNumber(rate));
            field->setCursorPosition(0);
        }
        includesGst_->setChecked(true);
        includesPst_->setChecked(RateValue(chosen.pst) > 0);
    }
    chosen_ = chosen.name;
    UpdateChecks();
    return true;
}

void RatesMenu::UpdateChecks() {
    if (choosing_) {
        return;
    }
    const double gst = RateValue(gst_->text());
    const double pst = RateValue(pst_->text());
    const auto matches = [&](const RatePreset& p) {
        return RateValue(p.gst) == gst && RateValue(p.pst) == pst;
    };
    // Several provinces share rates: the one chosen keeps the mark while the fields hold its
    // rates; otherwise every entry with those rates has it.
    const bool chosenMatches = std::any_of(presets_.begin(), presets_.end(), [&](const auto& p) {
        return p.name == chosen_ && matches(p);
    });
    if (!chosenMatches) {
        chosen_.clear();
    }
    for (qsizetype i = 0; i < items_.size(); ++i) {
        const RatePreset& preset = presets_[i];
        items_[i]->setChecked(chosenMatches ? preset.name == chosen_ : matches(preset));
    }
}

void RatesMenu::EditRates() {
    const QString path = UserRatesPath();
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        QByteArray table;
        QFile shipped(ShippedRatesPath());
        if (shipped.open(QIODevice::ReadOnly)) {
            table = shipped.readAll();
        }
        if (table.isEmpty()) {
            table =
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                "\t<key>Rates</key>\n\t<array>\n\t</array>\n</dict>\n</plist>\n";
        }
        settings::MakeFolder();
        // Written whole beside it first, then renamed into place only where there is no
        // file yet (a rename that never replaces): nothing is written over, and a program
        // killed meanwhile leaves no half table in its place.
        QTemporaryFile copy(path + ".XXXXXX");
        bool made = copy.open() && copy.write(table) == table.size() && copy.flush();
        QString why = copy.errorString();
        if (made) {
            copy.close();
            if (copy.rename(path)) {
                copy.setAutoRemove(false);  // it is the user's table now
            } else {
                made = QFileInfo::exists(path);  // one made meanwhile is opened instead
                why = copy.errorString();
            }
        }
        if (!made) {
            auto* box = new QMessageBox(
                QMessageBox::Warning, QCoreApplication::applicationName(),
                tr("Could not make %1: %2").arg(QDir::toNativeSeparators(path), why),
                QMessageBox::Ok, menu_->window());
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
            return;
        }
    }
    Reload();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        auto* box = new QMessageBox(QMessageBox::Information, QCoreApplication::applicationName(),
                                    tr("No program was found to open %1; open it in a text "
                                       "editor, save it, and the Rates menu follows.")
                                        .arg(QDir::toNativeSeparators(path)),
                                    QMessageBox::Ok, menu_->window());
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
}

}  // namespace tallyback
