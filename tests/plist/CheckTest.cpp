// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>
#include <proplist/check.h>
TEST(CheckTest, Placeholder) {}
