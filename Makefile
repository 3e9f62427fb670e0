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

# A clone in another folder still hits the warm compiler cache.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: test demo bench fuzz deps clean

deps:
	@scripts/deps.sh

# The threaded tests (label "tsan") run once more under ThreadSanitizer, in a tree of their
# own, before the whole suite runs under AddressSanitizer and UndefinedBehaviorSanitizer.
# Last, everything is built once more optimised, tests included, and not run: the optimiser
# sees faults (and warns) where a debug build does not, and the compiler cache keeps it short.
test: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKAVO_TSAN=ON >/dev/null
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target kavo_tsan_tests
	cd $(TSAN_BUILD) && ctest --output-on-failure -L tsan -j $(JOBS)
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKAVO_SANITIZE=ON >/dev/null
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS)
	cmake -S . -B $(OPTIMISED_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(OPTIMISED_BUILD) -j $(JOBS)

demo: deps
	cmake -S . -B $(RELEASE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVO_BUILD_TESTS=OFF >/dev/null
	cmake --build $(RELEASE_BUILD) -j $(JOBS)
	$(RELEASE_BUILD)/bin/kavo_demo
	$(RELEASE_BUILD)/bin/kavo_commlib_demo $(RELEASE_BUILD)/data/commlib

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
