# SPDX-License-Identifier: BSD-2-Clause
# Warnings for the project's own targets only: link tallyback_warnings PRIVATE. The
# development and CI presets turn them into errors (CMAKE_COMPILE_WARNING_AS_ERROR); a
# packager's newer compiler only warns.
add_library(tallyback_warnings INTERFACE)
target_compile_options(tallyback_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual
    # GCC 12 misreports std::string concatenation at -O2 and above (its bug 105329).
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)
