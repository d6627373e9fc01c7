// SPDX-License-Identifier: BSD-2-Clause
#include "settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <limits>

namespace tallyback::settings {

QString FilePath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath("org.tallyback.Tallyback.plist");
}

bool MakeFolder() {
    return QDir().mkpath(QFileInfo(FilePath()).absolutePath());
}

QString SetAside(const QString& path) {
    // Each damaged file may be the only copy of settings someone wants back, so none is ever
    // replaced: the first goes to " damaged", later ones to " damaged 2", " damaged 3"...
    // A rename never replaces a file that is there already, even one made meanwhile.
    constexpr int kMostCopies = 1000;
    for (int n = 1; n <= kMostCopies; ++n) {
        QString aside = n == 1 ? path + " damaged" : path + QString(" damaged %1").arg(n);
        if (QFileInfo::exists(aside) || QFileInfo(aside).isSymLink()) {
            continue;
        }
        if (QFile::rename(path, aside)) {
            return aside;
        }
        if (!QFileInfo::exists(aside) && !QFileInfo(aside).isSymLink()) {
            return QString();  // the settings file itself cannot be moved
        }
    }
    return QString();
}

namespace {

// How far apart two rectangles are; 0 when they touch or overlap.
qint64 Distance(const QRect& a, const QRect& b) {
    const qint64 dx =
        std::max<qint64>({0, qint64(b.left()) - a.right(), qint64(a.left()) - b.right()});
    const qint64 dy =
        std::max<qint64>({0, qint64(b.top()) - a.bottom(), qint64(a.top()) - b.bottom()});
    return dx * dx + dy * dy;
}

// A title bar a person can still take hold of: a good piece of it on the screen.
bool Graspable(const QRect& titleBar, const QRect& screen) {
    const QRect visible = titleBar.intersected(screen);
    return visible.width() >= std::min(titleBar.width(), 40) &&
           visible.height() >= std::min(titleBar.height(), 8);
}

}  // namespace

QPoint ReachableTopLeft(QPoint savedTopLeft, QRect frame, int titleHeight,
                        const QVector<QRect>& screens) {
    const QRect client(savedTopLeft, frame.size());
    const QRect titleBar(client.left(), client.top() - titleHeight, client.width(),
                         std::max(titleHeight, 1));
    if (screens.isEmpty() || std::any_of(screens.begin(), screens.end(),
                                         [&](const QRect& s) { return Graspable(titleBar, s); })) {
        return savedTopLeft;
    }
    const QRect whole = client.united(titleBar);
    const QRect nearest = *std::min_element(
        screens.begin(), screens.end(),
        [&](const QRect& a, const QRect& b) { return Distance(whole, a) < Distance(whole, b); });
    // Just far enough: each edge moves only when it sticks out.
    int left = std::clamp(client.left(), nearest.left(),
                          std::max(nearest.left(), nearest.right() + 1 - client.width()));
    int top =
        std::clamp(client.top(), nearest.top() + titleHeight,
                   std::max(nearest.top() + titleHeight, nearest.bottom() + 1 - client.height()));
    return QPoint(left, top);
}

}  // namespace tallyback::settings
