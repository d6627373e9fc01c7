// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include <QObject>
#include <QString>
#include <QVector>

class QAction;
class QCheckBox;
class QFileSystemWatcher;
class QLineEdit;
class QMenu;
class QTimer;

namespace tallyback {

// One line of the rates table: a province or territory and the two parts of its sales tax.
struct RatePreset {
    QString name;  // also what a user's entry overrides by
    QString tax;   // the provincial part's name: "HST" when the two are one tax, "QST",
                   // "PST", or empty when there is none
    QString gst;   // the rates as the fields take them, e.g. "5" and "9.975"
    QString pst;
    QString since;   // the day from which they hold, as the file gives it
    QString source;  // where they come from
};

// A rates table as read from one file.
struct RateTable {
    QVector<RatePreset> presets;
    bool found = false;  // the file exists, or a link in its place
    QString error;       // why it could not be read; empty when it was
    qint64 line = 0;     // the line it could not be read at, when the reader names one
};

// Reads a rates table: a property list whose root holds "Rates", an array of dictionaries
// with "Name", "Tax", "GST", "PST", "Since" and "Source". Entries without a name or whose
// rates are not numbers are left out; a missing file gives an empty table, not an error, but a
// link in its place that leads to no file is one.
RateTable ReadRateTable(const QString& path);

// The shipped table with the user's entries laid over it: an entry of the same name takes
// the shipped one's place, the others follow in the user's order.
QVector<RatePreset> MergeRateTables(const QVector<RatePreset>& shipped,
                                    const QVector<RatePreset>& user);

// The table installed with the program, and the user's own beside the settings.
QString ShippedRatesPath();
QString UserRatesPath();

// The Rates menu: one item per province or territory, choosing one fills the two rate fields
// and the ticks; the item matching the fields carries a check mark. "Edit Rates…" opens the
// user's own table, made from the shipped one when absent, and the menu follows its changes.
class RatesMenu : public QObject {
    Q_OBJECT

  public:
    RatesMenu(QMenu* menu, QLineEdit* gst, QLineEdit* pst, QCheckBox* includesGst,
              QCheckBox* includesPst);

    // Reads both tables again and rebuilds the items.
    void Reload();
    // Fills the fields and ticks from the entry of that name; false when there is none.
    bool Choose(const QString& name);

    QMenu* menu() const { return menu_; }
    const QVector<RatePreset>& presets() const { return presets_; }

    // An item's text, e.g. "Ontario — HST 13% (5 + 8)".
    static QString ItemText(const RatePreset& preset);

  private:
    void Rebuild(const RateTable& shipped, const RateTable& user);
    void UpdateChecks();
    void EditRates();
    void Watch();
    // What the user's file is now (size, times of writing and of renaming), to tell a change of it
    // from others.
    static QString Stamp();

    QMenu* menu_;
    QLineEdit* gst_;
    QLineEdit* pst_;
    QCheckBox* includesGst_;
    QCheckBox* includesPst_;
    QVector<RatePreset> presets_;
    QVector<QAction*> items_;
    QString chosen_;  // the entry last chosen, while the fields still hold its rates
    bool choosing_ = false;
    QString stamp_;
    QFileSystemWatcher* watcher_;
    QTimer* reload_;
};

}  // namespace tallyback
