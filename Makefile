# A thin wrapper over CMake: `make run` and `make test` are all a newcomer needs.
BUILD_DIR ?= build
WERROR ?= OFF
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test package bench format format-check clean

all: build

deps:
	@tools/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DVANTREL_WERROR=$(WERROR) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Only the program: the tests are built by `make test`.
run: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target vantrel
	$(BUILD_DIR)/program/vantrel

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The .deb (installed layout) and the .tar.gz (portable program folder).
package: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target vantrel
	cd $(BUILD_DIR) && cpack
	@echo "Packages written to $(abspath $(BUILD_DIR)):"
	@cd $(BUILD_DIR) && ls -1 vantrel_*.deb vantrel-*-linux-*.tar.gz

# Release build of its own; a missed target is shown in the table, never an error.
# Xvfb and openbox give the first-frame and typing rows a real X server.
# BENCH_FLAGS go to vantrel_bench: BENCH_FLAGS="--only runcheck" runs one group.
BENCH_DIR ?= build-bench
BENCH_FLAGS ?=
bench:
	@tools/install-deps.sh xvfb openbox libxcb1-dev
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_BENCH=ON \
		-DVANTREL_TESTS=OFF -DVANTREL_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(BENCH_DIR) -j $(JOBS) --target vantrel_bench
	mkdir -p build/bench
	QT_QPA_PLATFORM=offscreen $(BENCH_DIR)/bench/vantrel_bench --json build/bench/results.json $(BENCH_FLAGS)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

format-check: deps
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD_DIR)

# Fuzzing (clang, libFuzzer, ASan, UBSan) in its own build folder; each target
# runs FUZZ_SECONDS on a copy of its seeds from fuzz/corpus/.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= fuzz_library fuzz_librarycheck fuzz_slotnumber fuzz_browsersetting fuzz_helpfile fuzz_syntax fuzz_scriptpieces fuzz_editorsnippets

# The whole test suite under ASan (with leak checks) and UBSan, gcc as usual.
SANITIZE_DIR ?= build-sanitize

.PHONY: fuzz test-sanitize

fuzz:
	@tools/install-deps.sh clang libclang-rt-dev
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DVANTREL_FUZZ=ON -DVANTREL_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target $(FUZZ_TARGETS)
	fuzz/run.sh $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

test-sanitize: deps
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DVANTREL_SANITIZE=ON -DVANTREL_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	cd $(SANITIZE_DIR) && QT_QPA_PLATFORM=offscreen \
	    ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    ctest --output-on-failure -j $(JOBS)

# The seeded random walk through the whole program, under ASan and UBSan in the
# folder test-sanitize builds (configured here only when it is not there yet).
# WALK_REPLAY=file replays a printed list; WALK_SELFTEST=1 checks that a
# deliberately wrong model for each kind of check is caught and shrunk.
# WALK_FLAGS=--unprivileged runs it as user 65534 when started as root.
WALK_DIR ?= $(SANITIZE_DIR)
WALK_SEED ?= 20261213
# The self-test's walks: the short walks' seed, which reaches every state a
# wrong model needs to show.
WALK_SELFTEST_SEED ?= 170
WALK_STEPS ?= 2000
WALK_FLAGS ?=
# The walk's run check has a stand-in engine of its own: a headless one at
# every Test would only slow it; its own tests drive the real one.
WALK_ENV = QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

WALK_RUN = $(WALK_ENV) $(WALK_DIR)/tests/vantrel_walk

.PHONY: walk walk-build walk-all walk-root walk-unprivileged walk-installed walk-selftest

walk-build: deps
	test -f $(WALK_DIR)/CMakeCache.txt || cmake -S . -B $(WALK_DIR) -G Ninja \
		-DVANTREL_SANITIZE=ON -DVANTREL_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(WALK_DIR) -j $(JOBS) --target vantrel_walk

# CI's walks, built once: as root, as an ordinary user (for whom folders can
# be read-only, so writes in place and their failures are walked only
# there), installed, and the self-test. Each uses one core: `make -j2 walk-all`.
walk-all: walk-root walk-unprivileged walk-installed walk-selftest
walk-root: walk-build
	$(WALK_RUN) --seed $(WALK_SEED) --steps 15000 --save $(abspath $(WALK_DIR))/walk-failure-root.txt
walk-unprivileged: walk-build
	$(WALK_RUN) --unprivileged --seed $(WALK_SEED) --steps 5000 \
		--save $(abspath $(WALK_DIR))/walk-failure-unprivileged.txt
walk-installed: walk-build
	$(WALK_RUN) --unprivileged --installed --seed 7 --steps 3000 \
		--save $(abspath $(WALK_DIR))/walk-failure-installed.txt
walk-selftest: walk-build
	$(WALK_RUN) --selftest --seed $(WALK_SELFTEST_SEED) --steps 2000

walk: walk-build
ifdef WALK_REPLAY
	$(WALK_ENV) $(WALK_DIR)/tests/vantrel_walk $(WALK_FLAGS) --replay $(abspath $(WALK_REPLAY))
else ifdef WALK_SELFTEST
	$(WALK_ENV) $(WALK_DIR)/tests/vantrel_walk $(WALK_FLAGS) --selftest --seed $(WALK_SELFTEST_SEED) \
		--steps 2000
else
	$(WALK_ENV) $(WALK_DIR)/tests/vantrel_walk $(WALK_FLAGS) --seed $(WALK_SEED) --steps $(WALK_STEPS) \
		--save $(abspath $(WALK_DIR))/walk-failure.txt
endif
