# What a person types: `make run`, `make test`, `make bench`, `make fuzz`.
JOBS ?= $(shell nproc 2>/dev/null || sysctl -n hw.ncpu 2>/dev/null || echo 2)
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
RELEASE_DIR := build/release
TEST_DIR := build/asan
FUZZ_DIR := build/fuzz
FUZZ_SECONDS ?= 10
FUZZ_LONG_SECONDS ?= 300

# Tests run headless: the software renderer and no sound device.
TEST_ENV := SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy MESA_SHADER_CACHE_DISABLE=true \
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

.PHONY: all setup build run test test-build layers bench fuzz fuzz-build soak clean

all: build

setup:
	@tools/setup.sh

$(RELEASE_DIR)/CMakeCache.txt:
	cmake -S . -B $(RELEASE_DIR) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Release

build: setup $(RELEASE_DIR)/CMakeCache.txt
	cmake --build $(RELEASE_DIR) -j $(JOBS)

run: build
	$(RELEASE_DIR)/vorn

# Every include points down the layers of docs/architecture.md.
layers:
	@tools/check-layers.sh

$(TEST_DIR)/CMakeCache.txt:
	cmake -S . -B $(TEST_DIR) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Debug -DVORN_SANITIZE=ON

test-build: setup $(TEST_DIR)/CMakeCache.txt
	cmake --build $(TEST_DIR) -j $(JOBS)

test: layers test-build fuzz-build
	cd $(TEST_DIR) && $(TEST_ENV) ctest --output-on-failure -j $(JOBS)
	$(TEST_ENV) FUZZ_DIR=$(FUZZ_DIR) tools/run-fuzzers.sh $(FUZZ_SECONDS)

# The long soak: random legal orders into the busy level under the sanitizers, sizes printed every
# 10,000 passes. `make test` runs a short one.
SOAK_PASSES ?= 200000
soak: test-build
	cd $(TEST_DIR) && $(TEST_ENV) VORN_SOAK_PASSES=$(SOAK_PASSES) tests/vorn_tests_game \
		--gtest_filter=BusyLevel.SoakKeepsTheWorldBounded

bench: build
	@for b in $(RELEASE_DIR)/bench/vorn_bench_*; do [ -x "$$b" ] && $(TEST_ENV) "$$b"; done

$(FUZZ_DIR)/CMakeCache.txt:
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_DIR) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_FUZZ=ON

fuzz-build: setup $(FUZZ_DIR)/CMakeCache.txt
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target vorn_fuzzers

fuzz: fuzz-build
	$(TEST_ENV) FUZZ_DIR=$(FUZZ_DIR) tools/run-fuzzers.sh $(FUZZ_LONG_SECONDS)

clean:
	rm -rf build
