# The two commands for a fresh machine: `make demo` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build demo test clean install package screens

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	@scratch=$$(mktemp -d "$${TMPDIR:-/tmp}/linechop-demo.XXXXXX") && \
	cp samples/NOTES.TXT "$$scratch/" && \
	(cd "$$scratch" && "$(CURDIR)/$(BUILD)/linechop" notes.txt/nt/100; status=$$?; \
	 echo; echo "exit status $$status"; \
	 echo "NOTES.TXT was split into pieces of 100 lines in $$scratch:"; ls -l "$$scratch")

PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

package: build
	cd $(BUILD) && cpack -G DEB

# The README's pictures of the screens, drawn anew into docs/screens.
screens: build
	tools/make_screens.sh $(BUILD) docs/screens

clean:
	rm -rf $(BUILD)

# arm64: the tree built by the cross compiler (cmake/aarch64-linux-gnu.cmake)
# and its tests run under qemu-user.  Needs g++-aarch64-linux-gnu,
# qemu-user-static and googletest (.ci/run installs them).
ARM64_BUILD ?= build-arm64
.PHONY: arm64
arm64:
	cmake -S . -B $(ARM64_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
	  -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(ARM64_BUILD) -j $(JOBS)
	cd $(ARM64_BUILD) && ctest --output-on-failure -j $(JOBS)

# libFuzzer targets (clang), each run for FUZZ_SECONDS on its seed corpus.
FUZZ_SECONDS ?= 60
FUZZ_BUILD ?= build-fuzz
.PHONY: fuzz
fuzz:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DLINECHOP_FUZZ=ON -DLINECHOP_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	tools/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The Windows build: cross-built with mingw-w64 (cmake/mingw-w64-x86_64.cmake)
# into $(WINDOWS_BUILD): linechop.exe, linechop-sim.exe and the test
# programs; windows-zip makes the release's zip there, and windows-test runs
# the tests under Wine, skipping with one line where mingw-w64 or Wine is
# not installed.
WINDOWS_BUILD ?= build-windows
.PHONY: windows windows-test windows-zip
windows:
	@command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || \
	  { echo "make windows: x86_64-w64-mingw32-g++-posix not found (Debian: g++-mingw-w64-x86-64)"; exit 1; }
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

windows-zip: windows
	cmake --build $(WINDOWS_BUILD) --target windows_zip

windows-test:
	@if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1; then \
	  echo "windows tests skipped: mingw-w64 is not installed (Debian: g++-mingw-w64-x86-64)"; \
	elif ! command -v wine >/dev/null 2>&1; then \
	  echo "windows tests skipped: Wine is not installed (Debian: wine64)"; \
	else \
	  $(MAKE) --no-print-directory windows windows-zip build && \
	  tests/windows/run_under_wine.sh $(WINDOWS_BUILD) $(BUILD) $(JOBS); \
	fi
