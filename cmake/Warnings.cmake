# Warnings for the project's own targets only: link tallyback_warnings PRIVATE.
add_library(tallyback_warnings INTERFACE)
target_compile_options(tallyback_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Werror)
