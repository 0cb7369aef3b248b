# The project's commands: make check | make run ARGS="..." | make demo | make bench | make fuzz
MAKEFLAGS += --no-print-directory
BUILD    ?= build
JOBS     ?= $(shell nproc)
DEPS     ?= $(or $(VRQ_DEPS_CACHE),$(HOME)/.cache/vrq-deps)
GENERATOR = -G "Unix Makefiles"
FUZZ_SECONDS ?= 60

.PHONY: check setup build native win64 win32 fuzz-tree fuzz test run demo bench clean

check: setup
	@scripts/build-trees.sh $(BUILD) $(JOBS) $(DEPS)
	scripts/run-tests.sh $(BUILD)

setup:
	scripts/setup.sh

build: native win64 win32 fuzz-tree

native:
	cmake -S . -B $(BUILD)/native $(GENERATOR) -Wno-dev >/dev/null
	cmake --build $(BUILD)/native -j $(JOBS)

win64:
	cmake -S . -B $(BUILD)/win64 $(GENERATOR) -Wno-dev \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-x86_64-w64-mingw32.cmake \
	  -DVRQ_DEPS_FILE=$(DEPS)/x86_64-w64-mingw32/deps-posix-threads.cmake >/dev/null
	cmake --build $(BUILD)/win64 -j $(JOBS)

win32:
	cmake -S . -B $(BUILD)/win32 $(GENERATOR) -Wno-dev \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake \
	  -DVRQ_DEPS_FILE=$(DEPS)/i686-w64-mingw32/deps-win95-nt4.cmake >/dev/null
	cmake --build $(BUILD)/win32 -j $(JOBS)

# The portable core with sanitizers and the libFuzzer targets (clang).
fuzz-tree:
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)/fuzz $(GENERATOR) -Wno-dev -DVRQ_FUZZ=ON >/dev/null
	cmake --build $(BUILD)/fuzz -j $(JOBS)

# A longer fuzzing run: every target for FUZZ_SECONDS on fuzz/corpus/<target>, which keeps the
# inputs it finds (make check runs each for 10 seconds on a scratch copy).
fuzz: setup fuzz-tree
	scripts/run-fuzzers.sh $(BUILD) $(FUZZ_SECONDS) --grow

# The setup engine under Wine with the given switches; prints its full 32-bit exit code.
run: setup win64
	scripts/run-engine.sh $(BUILD) $(ARGS)

demo: setup native win64
	python3 tests/peers/with_peers.py --peers nginx -- python3 scripts/demo.py $(abspath $(BUILD))

# Benchmarks beside reference tools (bench/README.md): the package store against OpenSSL,
# zlib-flate and pigz; differences against xdelta3 and bsdiff; the transport against curl
# beside nginx and squid; the update at 50 and 200 MiB and the whole update run under Wine
# against their parts. Medians of VRQ_BENCH_RUNS runs (default 5); one GOAL line per goal,
# gathered at the end with the total time.
bench: setup native win64
	python3 bench/all.py $(BUILD)

clean:
	rm -rf $(BUILD)
