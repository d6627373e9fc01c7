#include "QtControls.h"

namespace proplist::qt {}  // namespace proplist::qt
