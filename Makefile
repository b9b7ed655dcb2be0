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
CHAOS_SECONDS ?= 60
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
VRSQCLI    = $(BUILD)/tools/vrsqcli/vrsqcli

# Quiet by default: no "Entering/Leaving directory" lines, no recipe echoed,
# CMake's configure output only when it warns or fails (its warnings and
# errors go to standard error), no "Built target" lines; what is left is
# CMake's progress for what it actually builds, and what the targets
# themselves print. VERBOSE=1 (any value) gives the full log, the compiler's
# command lines included.
VERBOSE ?=
ifeq ($(VERBOSE),)
MAKEFLAGS += --no-print-directory
Q := @
CMAKE_QUIET := -DCMAKE_TARGET_MESSAGES=OFF >/dev/null
else
Q :=
CMAKE_QUIET := -DCMAKE_TARGET_MESSAGES=ON
endif

.PHONY: all deps configure build demo test test-whole test-sanitize test-tsan test-windows fuzz bench java-example format check-format clean install test-chaos java-example-broker

all: build

deps:
	@sh scripts/install-deps.sh

configure: deps
	$(Q)cmake -S . -B $(BUILD) $(CMAKE_QUIET) $(CMAKE_ARGS)

build: configure
	$(Q)cmake --build $(BUILD) -j $(JOBS)

# The main job: one session against the embedded queue manager and the
# simulated platform. It runs in $(BUILD)/run, where the client leaves its
# log file "vrsqcli.log".
demo: build
	$(Q)mkdir -p $(BUILD)/run
	$(Q)cd $(BUILD)/run && $(abspath $(VRSQCLI)) demo

# Record and replay: the same session traced against the simulated platform,
# then served again by a platform that replays the trace, and the answers
# the application got both times compared byte for byte.
.PHONY: demo-replay
demo-replay: build
	mkdir -p $(BUILD)/run
	cd $(BUILD)/run && $(abspath $(VRSQCLI)) demo --replay

# The same session over a real broker: a local nats-server with JetStream on
# a free loopback port and a temporary store, the simulated platform as a
# process of its own, the client in vrsqcli; all stopped at the end.
.PHONY: demo-broker
demo-broker: build
	$(Q)mkdir -p $(BUILD)/run
	$(Q)cd $(BUILD)/run && $(abspath $(VRSQCLI)) demo --broker

# Every test, one process each; at the end the reason of each test that
# skipped itself (also when some failed).
test: build
	$(Q)rc=0; ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 120 || rc=$$?; \
	  sh scripts/print-skipped.sh $(BUILD); exit $$rc

# Each GoogleTest program once more, all its tests in one process and in a
# shuffled order, each program in a fresh working directory: a test that
# leans on another's state fails here (CI runs it after `make test`).
test-whole: build
	$(Q)sh scripts/run-gtest-whole.sh $(BUILD)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer (the
# Java tests stay in the plain build: a JVM does not load sanitized code).
test-sanitize: deps
	$(Q)cmake -S . -B $(ASAN_BUILD) -DVRSQ_SANITIZE=ON -DVRSQ_JAVA=OFF $(CMAKE_QUIET) $(CMAKE_ARGS)
	$(Q)cmake --build $(ASAN_BUILD) -j $(JOBS)
	$(Q)ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) --timeout 240

# The same tests under ThreadSanitizer (Java off, as above).
test-tsan: deps
	$(Q)cmake -S . -B $(TSAN_BUILD) -DVRSQ_TSAN=ON -DVRSQ_JAVA=OFF $(CMAKE_QUIET) $(CMAKE_ARGS)
	$(Q)cmake --build $(TSAN_BUILD) -j $(JOBS)
	$(Q)TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) --timeout 240

# Every fuzz target for FUZZ_SECONDS seconds, two at a time, built by clang
# with libFuzzer and the sanitizers; any finding fails. New corpus entries
# and findings go to a temporary directory, never into the tree.
fuzz: deps
	$(Q)sh scripts/install-deps.sh fuzz
	$(Q)CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DVRSQ_FUZZ=ON -DVRSQ_JAVA=OFF $(CMAKE_QUIET) $(CMAKE_ARGS)
	$(Q)cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	$(Q)sh fuzz/run.sh $(FUZZ_BUILD)/fuzz $(FUZZ_SECONDS)
# The same sources as 32-bit Windows DLLs and programs (MinGW-w64), their
# tests run under Wine with a Wine prefix inside $(WIN_BUILD); the reasons of
# the tests skipped there are printed at the end.
test-windows: deps
	@sh scripts/install-windows-deps.sh
	$(Q)cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-w64-mingw32.cmake $(CMAKE_QUIET) $(CMAKE_ARGS)
	$(Q)cmake --build $(WIN_BUILD) -j $(JOBS)
	$(Q)rc=0; ctest --test-dir $(WIN_BUILD) --output-on-failure -j $(JOBS) --timeout 120 || rc=$$?; \
	  sh scripts/print-skipped.sh $(WIN_BUILD); exit $$rc

# The broker backend's fault test (as root): network namespaces for three
# nodes and the clients, CHAOS_SECONDS of kills, pauses, partitions and slowed
# links under numbered puts and gets, then the history checked against the
# broker's own record (tests/chaos/run_chaos.sh --help tells the rest).
test-chaos: build
	sh scripts/install-deps.sh chaos
	CHAOS_SECONDS=$(CHAOS_SECONDS) bash tests/chaos/run_chaos.sh $(BUILD)/tests/chaos

# Every benchmark, run in $(BENCH_BUILD)/run (where the client leaves its
# log file), its output kept in bench.out there; then one table of every
# goal with its verdict (scripts/bench-goals.sh). A goal missed does not fail
# it: on a shared machine a benchmark is no test.
bench: deps
	$(Q)cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DVRSQ_BENCH=ON $(CMAKE_QUIET) $(CMAKE_ARGS)
	$(Q)cmake --build $(BENCH_BUILD) -j $(JOBS)
	@mkdir -p $(BENCH_BUILD)/run && rm -f $(BENCH_BUILD)/run/bench.out
	@for b in $(abspath $(BENCH_BUILD))/bench/bench_*; do \
	  [ -x "$$b" ] || continue; \
	  echo "== $$b" | tee -a $(BENCH_BUILD)/run/bench.out; \
	  (cd $(BENCH_BUILD)/run && "$$b") 2>&1 | tee -a $(BENCH_BUILD)/run/bench.out; \
	done
	@sh scripts/bench-goals.sh $(BENCH_BUILD)/run/bench.out

# A Java program that calls the "ECHO" and "FMLCOUNT" services through the
# bridge.
JAVA_EXAMPLE = java -Djava.library.path=$(BUILD)/quorbrid \
	  -cp $(BUILD)/quorbrid/quorbrid.jar:$(BUILD)/quorbrid/quorbrid-example.jar \
	  quorbrid.example.EchoExample hello
java-example: build
	$(Q)$(JAVA_EXAMPLE)

# The same across processes over a broker: a local nats-server on a free
# loopback port and vrsq-platform-sim --services of their own, the Java
# program their client; both stopped at the end (POSIX only).
.PHONY: java-example-broker
java-example-broker: build
	$(Q)$(BUILD)/standins/gvapi/gvapi_broker_run $(BUILD)/simulator/vrsq-platform-sim --services \
	  --address 127.0.0.1 --port {port} -- $(JAVA_EXAMPLE)

# Installs the build: `make install PREFIX=/opt/vrsq`, one component with
# COMPONENT=client|standins|java|simulator|tools (default: all of them). A
# component the build does not have is refused, naming the ones it has, and
# nothing is installed (cmake/vrsq_install.cmake).
PREFIX    ?=
COMPONENT ?=
install: build
	$(Q)cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX)) $(if $(COMPONENT),--component $(COMPONENT))

FORMAT_FILES = $(shell git ls-files '*.cpp' '*.h' '*.c')
format:
	$(Q)clang-format -i $(FORMAT_FILES)

check-format:
	$(Q)clang-format --dry-run --Werror $(FORMAT_FILES)

clean:
	$(Q)rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD) $(TSAN_BUILD) $(WIN_BUILD)
