# The two commands of the README:
#   make demo   installs what is missing, builds, and runs the main job
#   make test   installs what is missing, builds, and runs every test
BUILD      ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-bench
WIN_BUILD  ?= build-win32
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
VRSQCLI    = $(BUILD)/tools/vrsqcli/vrsqcli

.PHONY: all deps configure build demo test test-sanitize test-windows bench java-example format check-format clean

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

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 120

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer (the
# Java tests stay in the plain build: a JVM does not load sanitized code).
test-sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -DVRSQ_SANITIZE=ON -DVRSQ_JAVA=OFF $(CMAKE_ARGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) --timeout 240

# The same sources as 32-bit Windows DLLs and programs (MinGW-w64), their
# tests run under Wine with a Wine prefix inside $(WIN_BUILD); the reasons of
# the tests skipped there are printed at the end.
test-windows: deps
	@sh scripts/install-windows-deps.sh
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-w64-mingw32.cmake $(CMAKE_ARGS)
	cmake --build $(WIN_BUILD) -j $(JOBS)
	ctest --test-dir $(WIN_BUILD) --output-on-failure -j $(JOBS) --timeout 120
	@sh scripts/print-skipped.sh $(WIN_BUILD)

bench: deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DVRSQ_BENCH=ON $(CMAKE_ARGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	@for b in $(BENCH_BUILD)/bench/bench_*; do [ -x "$$b" ] && echo "== $$b" && "$$b"; done

# A Java program that calls the "ECHO" service through the bridge.
java-example: build
	java -Djava.library.path=$(BUILD)/quorbrid \
	  -cp $(BUILD)/quorbrid/quorbrid.jar:$(BUILD)/quorbrid/quorbrid-example.jar \
	  quorbrid.example.EchoExample hello

FORMAT_FILES = $(shell git ls-files '*.cpp' '*.h' '*.c')
format:
	clang-format -i $(FORMAT_FILES)

check-format:
	clang-format --dry-run --Werror $(FORMAT_FILES)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) $(WIN_BUILD)
