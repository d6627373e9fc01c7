// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// Where the calculator keeps its settings, and keeping a restored window reachable.

#include <QPoint>
#include <QRect>
#include <QString>
#include <QVector>

namespace tallyback::settings {

// The settings file in the user's settings folder (XDG_CONFIG_HOME, else ~/.config).
QString FilePath();

// Makes the settings folder if it is missing; false when it cannot be made.
bool MakeFolder();

// Moves a settings file that cannot be read out of the way, to the same name followed by
// " damaged", or " damaged 2", " damaged 3"... when earlier copies are there, so that saving
// fresh settings destroys nothing. Returns the name it now has, or an empty string when it
// could not be moved.
QString SetAside(const QString& path);

// Where to put a window whose client area has frame's size at savedTopLeft: unchanged while
// its title bar (titleHeight above the client area) is on one of the screens, else moved just
// far enough to lie inside the nearest one.
QPoint ReachableTopLeft(QPoint savedTopLeft, QRect frame, int titleHeight,
                        const QVector<QRect>& screens);

}  // namespace tallyback::settings
