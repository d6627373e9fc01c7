// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// Finding the files installed with the program.

#include <QString>

namespace tallyback {

// A file installed with the program (the rates table, the translations), by its name under
// the program's data folder: share/tallyback beside the program's own folder, as installed
// and as built, else in the system's data folders. An empty string when there is none.
QString DataFile(const QString& name);

}  // namespace tallyback
