#pragma once

namespace proplist::qt {}  // namespace proplist::qt
