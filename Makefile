# Thin front door over CMake: every target configures its build folder on first use, then
# builds what is needed and runs it.
RELEASE := build/release
BINARY := $(RELEASE)/bin/rna_fold
FUZZ_SECONDS ?= 600
# Where make install puts bin/rna_fold.
PREFIX ?= /usr/local
# The folder make was started from, also under make -C: the program runs there.
RUN_FOLDER := $(or $(PWD),$(CURDIR))

.PHONY: all deps build run install test test-release test-asan test-tsan test-web web lint bench fuzz clean

all: build

# Every entry point first installs what the machine lacks, from the one list in scripts/.
deps:
	@scripts/install-packages.sh

build/%/build.ninja: | deps
	cmake --preset $*

build: $(RELEASE)/build.ninja
	cmake --build --preset release

# The build's progress goes to standard error, so that standard output holds the dialogue alone.
run: deps $(RELEASE)/build.ninja
	@cmake --build --preset release --target rna_fold >&2
	@cd "$(RUN_FOLDER)" && "$(CURDIR)/$(BINARY)"

# Builds what it installs (the program, its server and the Python module), never the tests.
install: deps $(RELEASE)/build.ninja
	cmake --build --preset release --target installed
	cmake --install $(RELEASE) --prefix "$(PREFIX)"

test: deps
	$(MAKE) test-release test-asan test-tsan test-web

test-release: build
	ctest --preset release

test-asan: build/asan/build.ninja
	cmake --build --preset asan
	ctest --preset asan

# Formatting of every source, and clang-tidy over the program's sources with the release
# build's compile commands; any finding fails.
FORMATTED := $(shell find src tests bench fuzz -name '*.cpp' -o -name '*.h' | sort)
lint: deps $(RELEASE)/build.ninja
	clang-format --dry-run -Werror $(FORMATTED)
	find src -name '*.cpp' -not -path 'src/web/*' | sort | xargs -P 8 -n 1 clang-tidy -p $(RELEASE) --quiet --warnings-as-errors='*'

# The table's and the program's own tests under ThreadSanitizer, built by clang.
test-tsan: build/tsan/build.ninja
	cmake --build --preset tsan
	ctest --preset tsan

# The page with no server: build/web/, which any static host serves (emscripten, the wasm
# preset).
web: build/wasm/build.ninja
	cmake --build --preset wasm

# The WebAssembly build against the native server under node, and its page in headless
# Chromium; skipped, saying so, where emscripten is missing. A WebAssembly call cannot be
# interrupted, so the whole run is bounded from outside.
test-web: build
	@if ! command -v em++ > /dev/null; then \
	    echo "test-web skipped: emscripten is missing (Debian: emscripten)"; exit 0; fi; \
	$(MAKE) web && \
	RNA_FOLD_WEB=build/web RNA_FOLD_SERVE=$(RELEASE)/bin/rna_fold_serve RNA_FOLD_EXAMPLES=examples \
	    timeout 900 node --test tests/web/ && \
	timeout 600 /usr/bin/python3 tests/web/static_page_test.py build/web $(BINARY)

bench: build/bench/build.ninja
	cmake --build --preset bench
	build/bench/bench/rna_fold_bench
	build/bench/bench/rna_fold_serve_bench

fuzz: build/fuzz/build.ninja
	cmake --build --preset fuzz
	mkdir -p build/fuzz/corpus
	build/fuzz/fuzz/rna_fold_fuzz -max_total_time=$(FUZZ_SECONDS) build/fuzz/corpus fuzz/corpus

clean:
	rm -rf build
