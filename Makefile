# SPDX-License-Identifier: BSD-2-Clause
# The README's commands. Each one installs what is missing, configures and builds with a preset.
.PHONY: run test package bench bench-compare fuzz screenshot corpus format clean

FUZZ_SECONDS ?= 120
# bench-compare: the commit to compare the working tree with, the benches (all when empty),
# the rounds of each side and a regular expression of the rows to run (all when empty).
BASE ?= HEAD
BENCHES ?=
ROUNDS ?= 3
ROWS ?=

run:
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	    echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset); try: xvfb-run make run"; \
	    exit 1; \
	fi
	scripts/deps.sh
	cmake --preset release
	cmake --build --preset release
	build/release/app/tallyback

test:
	scripts/deps.sh
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan

# The .deb packages, built with Debian's compiler and linker flags (hardening), into
# build/package/packages, then checked by lintian.
package:
	scripts/deps.sh --package
	scripts/package.sh

bench:
	scripts/deps.sh --bench
	cmake --preset bench
	cmake --build --preset bench
	scripts/bench.sh build/bench

# The benches of BASE and of the working tree, built apart and run in turns in one session.
bench-compare:
	scripts/deps.sh --bench
	scripts/bench-compare.sh -r '$(ROUNDS)' -f '$(ROWS)' '$(BASE)' $(BENCHES)

fuzz:
	scripts/deps.sh --fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz
	scripts/fuzz.sh build/fuzz $(FUZZ_SECONDS)

screenshot:
	scripts/deps.sh --screenshot
	cmake --preset release
	cmake --build --preset release
	scripts/screenshot.sh build/release/app/tallyback docs

# Property lists that Debian packages ship, downloaded into build/corpus, through the tool's
# lint and conversions beside plistlib: "N of M agree" and each disagreement. Not a test: it
# needs the network, and what it finds is reported, not judged.
corpus:
	scripts/deps.sh
	cmake --preset asan
	cmake --build --preset asan --target proplist_cli plist_check
	scripts/corpus.sh build/asan

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
