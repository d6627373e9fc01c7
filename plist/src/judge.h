// SPDX-License-Identifier: BSD-2-Clause
#pragma once

// The XML judge behind Check, on its own: what it finds in bytes taken as XML, without the
// reader's verdict that Check adds for files the judge passes.

#include <string_view>
#include <vector>

#include <proplist/check.h>

namespace proplist::detail {

std::vector<Problem> JudgeXml(std::string_view bytes);

}  // namespace proplist::detail
