# Thin entry points; CMake presets do the real work.
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(CURDIR)
# Clones in other folders share the cache too (the folder is only in the debug info, which tests do not read).
export CCACHE_NOHASHDIR := 1
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_COMPILERCHECK := content
export CCACHE_MAXSIZE ?= 5G

.PHONY: deps build test run demo bench fuzz fuzz-build fuzz-smoke clean

deps:
	@tools/setup.sh

build: deps
	cmake --preset ci
	cmake --build --preset ci -j $(JOBS)

# The short fuzzing pass runs first, so that the test runner's summary closes the output.
test: build fuzz-smoke
	QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --preset ci -j $(JOBS)

release: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

run: release
	build/release/app/pos

# The demo-pilot shop with its sample products, in a data folder of its own (never the production one), set up once
# by pos_demo_setup through the onboarding and staff commands; later runs reuse it (remove the folder for a fresh
# one). It opens at the PIN login: owner 1001, admin 2002, manager 3003, cashier 4004
# (app/providers/identity/demo_shop.h).
DEMO_DATA_DIR ?= $(CURDIR)/build/demo-data
DEMO_ENV = TOLSA_POS_ENV=demo_pilot TOLSA_POS_ENABLE_SAMPLE_DATA=1 TOLSA_POS_DATA_DIR="$(DEMO_DATA_DIR)" \
  TOLSA_POS_RECEIPTS_DIR="$(DEMO_DATA_DIR)/receipts" TOLSA_POS_BACKUPS_DIR="$(DEMO_DATA_DIR)/backups" \
  TOLSA_POS_DOCUMENTS_BACKUPS_DIR="$(DEMO_DATA_DIR)/documents_backups"
demo: release
	$(DEMO_ENV) build/release/app/pos_demo_setup
	$(DEMO_ENV) build/release/app/pos

bench: release
	@for b in build/release/bench/bench_*; do echo "== $$b"; $$b; done

# Builds every fuzz/fuzz_<name>.cpp with clang, ASan and UBSan and runs each for FUZZ_SECONDS (and at most FUZZ_RUNS
# inputs, -1 for no limit) from its seeds in fuzz/corpus/<name>/, FUZZ_JOBS at a time (FUZZ_TARGETS="a b" for some
# only); fails when any target crashes.
FUZZ_SECONDS ?= 60
FUZZ_RUNS ?= -1
FUZZ_JOBS ?= 1
FUZZ_TARGETS ?=
fuzz: fuzz-build
	FUZZ_TARGETS="$(FUZZ_TARGETS)" tools/run_fuzz.sh build/fuzz/fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZ_RUNS)

fuzz-build:
	@tools/setup.sh
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS) --target fuzz_targets

# Part of `make test`: every target for a few seconds, a bounded number of inputs each, JOBS at a time.
FUZZ_SMOKE_SECONDS ?= 5
FUZZ_SMOKE_RUNS ?= 200000
fuzz-smoke: fuzz-build
	FUZZ_TARGETS= tools/run_fuzz.sh build/fuzz/fuzz $(FUZZ_SMOKE_SECONDS) $(JOBS) $(FUZZ_SMOKE_RUNS)

clean:
	rm -rf build
