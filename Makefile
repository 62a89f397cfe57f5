# Thin wrappers over CMake; everything else lives in CMakeLists.txt.
BUILD ?= build
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz

.PHONY: run test deps configure build bench fuzz package clean

deps:
	@bash scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

configure: deps $(BUILD)/build.ninja

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@$(BUILD)/src/ui/tessaro examples/demo.ppm

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

package: configure
	@cmake --build $(BUILD) -j $(JOBS) --target package
	@sh tests/packaging/deb_test.sh $(BUILD) . --lintian

# The whole test suite again, built with clang under AddressSanitizer and UndefinedBehaviorSanitizer. A sanitizer
# report exits 99, so that a tessaro-cli run that a test expects to fail with 1 cannot hide one. The window's
# random user sequences run longer here (8 seeds of 120 steps). In CI, clang's
# warnings are errors as GCC's are.
.PHONY: test-asan
test-asan: deps
	@CC=clang CXX=clang++ cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DTESSARO_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:exitcode=99 UBSAN_OPTIONS=print_stacktrace=1:exitcode=99 \
		TESSARO_STATEFUL_SEEDS=8 TESSARO_STATEFUL_STEPS=120 ctest --output-on-failure -j $(JOBS)

# Each libFuzzer target for FUZZ_SECONDS, with seeds made from the test builders (fuzz/run.sh).
fuzz: deps
	@FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) bash fuzz/run.sh $(FUZZ_BUILD)

# Core and window benchmarks, verify over pictures that declare huge sizes (bench/declared.sh), folder replacement
# of 20,000 changed files of 70,000 rows against cat of those files (bench/folder.sh), extract --all over a
# folder that holds the set against a fresh one, on the disk (bench/overwrite.sh), then the scale run
# of tessaro-cli and the window (bench/scale.sh), which ends with every goal next to its measure and writes
# $(BENCH_BUILD)/bench.json; bench/plot.py draws it when matplotlib is there. A Release build of its own.
BENCH_BUILD ?= build-bench
bench: deps
	@cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSARO_BUILD_BENCH=ON >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS) --target benchmarks
	@$(BENCH_BUILD)/bench/core_bench --benchmark_min_time=0.2
	@if [ -x $(BENCH_BUILD)/bench/ui_bench ]; then $(BENCH_BUILD)/bench/ui_bench; fi
	@if [ -x $(BENCH_BUILD)/bench/gallery_bench ]; then $(BENCH_BUILD)/bench/gallery_bench; fi
	@bash bench/stall.sh $(BENCH_BUILD)
	@bash bench/declared.sh $(BENCH_BUILD)
	@bash bench/folder.sh $(BENCH_BUILD)
	@bash bench/overwrite.sh $(BENCH_BUILD)
	@BENCH_JSON=$(BENCH_BUILD)/bench.json bash bench/scale.sh $(BENCH_BUILD)
	@for py in python3 /usr/bin/python3; do \
		if $$py -c 'import matplotlib' 2>/dev/null; then \
			exec $$py bench/plot.py $(BENCH_BUILD)/bench.png $(BENCH_BUILD)/bench.json; fi; \
	done; echo "plot: skipped (no matplotlib: Debian package python3-matplotlib)"

clean:
	rm -rf $(BUILD)
