# Vellor: build, run, test and benchmark.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# Let ccache share results between checkouts of the tree.
export CCACHE_BASEDIR ?= $(abspath $(CURDIR)/..)
export CCACHE_NOHASHDIR ?= true

.PHONY: all build run test bench deps clean install fuzz

all: build

deps:
	@scripts/install-deps

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

build: $(BUILD_DIR)/build.ninja
	@scripts/refresh-autogen $(BUILD_DIR)
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: deps build
	$(BUILD_DIR)/app/vellor

test: deps build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600

bench: deps build
	scripts/run-bench $(BUILD_DIR)

install: deps build
	cmake --install $(BUILD_DIR)

# Fuzzing: a separate clang build of the fuzz targets, each run for a bounded
# time (FUZZ_SECONDS) on a corpus kept in the fuzz build folder, seeded from
# tests/fuzz/corpus. Not part of `make test`.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= midi_parser

fuzz:
	@scripts/install-deps --fuzz
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ $(CMAKE_FLAGS)
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	@set -e; for t in $(FUZZ_TARGETS); do \
	  seeds=tests/fuzz/corpus/$${t%%_*}; corpus=$(FUZZ_DIR)/corpus/$$t; mkdir -p $$corpus; \
	  echo "fuzz_$$t: $(FUZZ_SECONDS) s"; \
	  $(FUZZ_DIR)/tests/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_DIR)/ $$corpus $$seeds; \
	done

clean:
	rm -rf $(BUILD_DIR) $(FUZZ_DIR)
