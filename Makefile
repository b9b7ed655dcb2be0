# The two commands of the README are ./vrsq demo and ./vrsq test: the entry
# point installs make (and the rest) first, then runs these targets. Where
# make is installed they work directly:
#   make demo   installs what is missing, builds, and runs the main job
#   make test   installs what is missing, builds, and runs every test
BUILD      ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
TSAN_BUILD ?= build-tsan
WIN_BUILD  ?= build-win32
FUZZ_SECONDS ?= 60
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
VRSQCLI    = $(BUILD)/tools/vrsqcli/vrsqcli

.PHONY: all deps configure build demo test test-sanitize test-tsan test-windows fuzz bench java-example format check-format clean install

all: build

deps:
	@sh scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The main job: one session against the embedded queue manager and the
# simulated platform. It runs in $(BUILD)/run, where the client leaves its
# log file "vrsqcli.log".
demo: build
	mkdir -p $(BUILD)/run
	cd $(BUILD)/run && $(abspath $(VRSQCLI)) demo

# The same session over a real broker: a local nats-server with JetStream on
# a free loopback port and a temporary store, the simulated platform as a
# process of its own, the client in vrsqcli; all stopped at the end.
.PHONY: demo-broker
demo-broker: build
	mkdir -p $(BUILD)/run
	cd $(BUILD)/run && $(abspath $(VRSQCLI)) demo --broker

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 120

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer (the
# Java tests stay in the plain build: a JVM does not load sanitized code).
test-sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -DVRSQ_SANITIZE=ON -DVRSQ_JAVA=OFF $(CMAKE_ARGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) --timeout 240

# The same tests under ThreadSanitizer (Java off, as above).
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DVRSQ_TSAN=ON -DVRSQ_JAVA=OFF $(CMAKE_ARGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) --timeout 240

# Every fuzz target for FUZZ_SECONDS seconds, two at a time, built by clang
# with libFuzzer and the sanitizers; any finding fails. New corpus entries
# and findings go to a temporary directory, never into the tree.
fuzz: deps
	sh scripts/install-deps.sh fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DVRSQ_FUZZ=ON -DVRSQ_JAVA=OFF $(CMAKE_ARGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	sh fuzz/run.sh $(FUZZ_BUILD)/fuzz $(FUZZ_SECONDS)
# The same sources as 32-bit Windows DLLs and programs (MinGW-w64), their
# tests run under Wine with a Wine prefix inside $(WIN_BUILD); the reasons of
# the tests skipped there are printed at the end.
test-windows: deps
	@sh scripts/install-windows-deps.sh
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-w64-mingw32.cmake $(CMAKE_ARGS)
	cmake --build $(WIN_BUILD) -j $(JOBS)
	ctest --test-dir $(WIN_BUILD) --output-on-failure -j $(JOBS) --timeout 120
	@sh scripts/print-skipped.sh $(WIN_BUILD)

# Every benchmark, run in $(BENCH_BUILD)/run (where the client leaves its
# log file), its output kept in bench.out there; then one table of every
# goal with its verdict (scripts/bench-goals.sh). A goal missed does not fail
# it: on a shared machine a benchmark is no test.
bench: deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DVRSQ_BENCH=ON $(CMAKE_ARGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	@mkdir -p $(BENCH_BUILD)/run && rm -f $(BENCH_BUILD)/run/bench.out
	@for b in $(abspath $(BENCH_BUILD))/bench/bench_*; do \
	  [ -x "$$b" ] || continue; \
	  echo "== $$b" | tee -a $(BENCH_BUILD)/run/bench.out; \
	  (cd $(BENCH_BUILD)/run && "$$b") 2>&1 | tee -a $(BENCH_BUILD)/run/bench.out; \
	done
	@sh scripts/bench-goals.sh $(BENCH_BUILD)/run/bench.out

# A Java program that calls the "ECHO" service through the bridge.
java-example: build
	java -Djava.library.path=$(BUILD)/quorbrid \
	  -cp $(BUILD)/quorbrid/quorbrid.jar:$(BUILD)/quorbrid/quorbrid-example.jar \
	  quorbrid.example.EchoExample hello

# Installs the build: `make install PREFIX=/opt/vrsq`, one component with
# COMPONENT=client|standins|java|simulator|tools (default: all of them).
PREFIX    ?=
COMPONENT ?=
install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX)) $(if $(COMPONENT),--component $(COMPONENT))

FORMAT_FILES = $(shell git ls-files '*.cpp' '*.h' '*.c')
format:
	clang-format -i $(FORMAT_FILES)

check-format:
	clang-format --dry-run --Werror $(FORMAT_FILES)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD) $(TSAN_BUILD) $(WIN_BUILD)
