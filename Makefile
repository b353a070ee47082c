# The two commands for a fresh machine: `make demo` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build demo test clean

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
	echo "Splitting NOTES.TXT into pieces of 100 lines in $$scratch" && \
	(cd "$$scratch" && "$(CURDIR)/$(BUILD)/linechop" notes.txt/nt/100; status=$$?; \
	 echo; echo "exit status $$status"; ls -l "$$scratch")

clean:
	rm -rf $(BUILD)
