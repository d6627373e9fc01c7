#include "QtClipboard.h"

namespace proplist::qt {}  // namespace proplist::qt
