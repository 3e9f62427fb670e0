# The two commands of the contract: `make test` and `make demo`. `make bench` prints the
# benchmark table.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
TEST_BUILD := build/test
TSAN_BUILD := build/tsan
RELEASE_BUILD := build/release
BENCH_BUILD := build/bench
FUZZ_BUILD := build/fuzz
# How long `make fuzz` runs each target, in seconds.
FUZZ_SECONDS ?= 10
OPTIMISED_BUILD := build/optimised

# A clone in another folder still hits the warm compiler cache. The precompiled headers need
# the cache told that their definitions and times may differ from one build to the next, and
# that each has its checksum beside it (cmake/kavo_pch.cmake), to be hashed in its place.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_PCH_EXTSUM := 1

# The trees build in unity batches (cmake/kavo_unity.cmake): several sources of a target to one
# compiler run, so that the headers and the templates they share are compiled once a batch
# rather than once a source. A source that cannot join a batch says why
# (SKIP_UNITY_BUILD_INCLUSION).
UNITY := -DKAVO_UNITY=ON
# The sanitizer trees keep line tables only: every report still names file and line, and
# the trees build a good deal quicker than with full debugging information.
SANITIZER_FLAGS := -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
	$(UNITY)

.PHONY: test demo bench fuzz deps clean

deps:
	@scripts/deps.sh

# The threaded tests (label "tsan") run once more under ThreadSanitizer, in a tree of their
# own, before the whole suite runs under AddressSanitizer and UndefinedBehaviorSanitizer.
# The ThreadSanitizer tree builds only the binaries that hold threaded tests (each folder's
# <folder>_threads_tests) and what they load.
# Last, everything is built once more optimised, tests included, and not run: the optimiser
# sees faults (and warns) where a debug build does not. Its unity batches hold their sources
# in the opposite order (KAVO_UNITY_REVERSED, cmake/kavo_unity.cmake), so that a source that
# compiles only after a neighbour that includes what it uses fails there.
test: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja $(SANITIZER_FLAGS) -DKAVO_TSAN=ON >/dev/null
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target kavo_tsan_tests
	cd $(TSAN_BUILD) && ctest --output-on-failure -L tsan -j $(JOBS)
	cmake -S . -B $(TEST_BUILD) -G Ninja $(SANITIZER_FLAGS) -DKAVO_SANITIZE=ON >/dev/null
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ASAN_OPTIONS=detect_leaks=1:handle_sigill=1 \
		ctest --output-on-failure -j $(JOBS)
	cmake -S . -B $(OPTIMISED_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(UNITY) \
		-DKAVO_UNITY_REVERSED=ON >/dev/null
	cmake --build $(OPTIMISED_BUILD) -j $(JOBS)

demo: deps
	cmake -S . -B $(RELEASE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVO_BUILD_TESTS=OFF \
		$(UNITY) >/dev/null
	cmake --build $(RELEASE_BUILD) -j $(JOBS)
	$(RELEASE_BUILD)/bin/kavo_demo
	$(RELEASE_BUILD)/bin/kavo_commlib_demo $(RELEASE_BUILD)/data/commlib
	$(RELEASE_BUILD)/bin/kavo_workshop_demo

bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVO_BENCH=ON -DKAVO_BUILD_TESTS=OFF >/dev/null
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	scripts/bench.sh $(BENCH_BUILD)/bench

# The readers of outside input under Clang's libFuzzer, each for FUZZ_SECONDS from its corpus
# (the corpora also replay as ordinary tests in `make test`).
fuzz:
	scripts/deps.sh fuzz
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKAVO_FUZZ=ON \
		-DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target kavo_fuzz_targets
	scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf build
