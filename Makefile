# The two commands of the README, and the pieces they are made of.
#   make test   install what is missing, build with warnings as errors, run the whole suite,
#               then again under AddressSanitizer+UndefinedBehaviorSanitizer and under
#               ThreadSanitizer, fuzz the INI reader for FUZZ_SECONDS, and cross-compile the
#               Windows build with MinGW-w64 and run its tests under Wine.
#   make demo   install what is missing, build, and run the panel on the demo plant with the
#               plant simulator (on a virtual X server with a screenshot when there is no
#               display); LINK=modbus runs it through the Modbus TCP link.
#   make bench  build and run the benchmarks under bench/, one program after another; a
#               benchmark that cannot run ends its program with status 1, which stops here.
#   make package  the Debian package vokrin, build/vokrin_VERSION_ARCH.deb (make test builds it
#               too, has lintian check it and runs its programs unpacked).
#   make soak   SOAK_MINUTES (20) of manual operation switched on and off on the demo plant, the
#               panel's memory, threads and open files sampled (bench/soak-manual-operation);
#               LINK=modbus instead presses and releases key chords over the Modbus link while
#               our proxy injects faults at random from a printed seed (SOAK_SEED repeats a run),
#               and counts commands that stood too long or arrived late
#               (bench/soak-modbus-faults).

JOBS ?= $(shell nproc)
# Tests mostly wait for the programs they start, for timers and for sockets: at one test per
# core they kept two cores a fifth busy, so the main build's run three per core (every test keeps
# to its own files, bus, ports and X server). Under the sanitizers and Wine they stay one per
# core: under AddressSanitizer at two per core one run of the panel on the Modbus link reported
# a leak inside Qt Core that runs at one per core have not shown.
TEST_JOBS ?= $(shell echo $$(( $$(nproc) * 3 )))
FUZZ_SECONDS ?= 30
SOAK_MINUTES ?= 20
GENERATOR := -G Ninja
CHECKED := -DVOKRIN_WERROR=ON -DCMAKE_CXX_FLAGS=-D_GLIBCXX_ASSERTIONS

export ASAN_OPTIONS := detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS := print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS := halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/sanitizers/tsan.supp

LINK ?= bus

.PHONY: test demo deps configure build package test-main test-asan test-tsan test-fuzz test-windows bench soak format tidy clean

test: deps test-main test-asan test-tsan test-fuzz test-windows

deps:
	@scripts/install-deps

MAIN_BUILD := -S . -B build $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CHECKED) \
    -DVOKRIN_TESTS=ON -DCMAKE_INSTALL_PREFIX=/usr

configure: deps
	cmake $(MAIN_BUILD) -DVOKRIN_BENCH=OFF

build: configure
	cmake --build build -j $(JOBS)

# The .deb of the package vokrin, in build/ (vokrin_VERSION_ARCH.deb).
package: build
	cd build && cpack -G DEB

test-main: build
	ctest --test-dir build --output-on-failure -j $(TEST_JOBS)

test-asan: deps
	cmake -S . -B build-asan $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug $(CHECKED) \
	    -DVOKRIN_SANITIZE=address,undefined
	cmake --build build-asan -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS)

test-tsan: deps
	cmake -S . -B build-tsan $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CHECKED) \
	    -DVOKRIN_SANITIZE=thread
	cmake --build build-tsan -j $(JOBS)
	ctest --test-dir build-tsan --output-on-failure -j $(JOBS)

test-fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz $(GENERATOR) -DVOKRIN_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS)
	mkdir -p build-fuzz/corpus
	build-fuzz/tests/fuzz/ini_fuzzer -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    build-fuzz/corpus tests/fuzz/seeds

# The Windows build: the Qt-free layers, the tools and their tests, cross-compiled with
# MinGW-w64 and run under Wine (scripts/wine-run, a Wine prefix in build-windows/wine).
test-windows: deps
	cmake -S . -B build-windows $(GENERATOR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	    -DCMAKE_BUILD_TYPE=Release -DVOKRIN_WERROR=ON -DVOKRIN_TESTS=ON -DVOKRIN_GUI=OFF
	cmake --build build-windows -j $(JOBS)
	scripts/wine-run --prefix build-windows/wine --boot
	ctest --test-dir build-windows --output-on-failure -j $(JOBS); \
	    status=$$?; scripts/wine-run --prefix build-windows/wine --stop; exit $$status

# The demo needs only the programs, not the tests and benchmarks.
demo: configure
	cmake --build build -j $(JOBS) --target vokrin vokrin-plant vokrin-journal vokrin-modbus
	LINK=$(LINK) scripts/demo

# The benchmarks are built only here (VOKRIN_BENCH); bench/CMakeLists.txt lists them once.
bench: deps
	cmake $(MAIN_BUILD) -DVOKRIN_BENCH=ON
	cmake --build build -j $(JOBS) --target run-benchmarks

# Not part of bench: it runs for SOAK_MINUTES and needs only the two programs.
soak: configure
ifeq ($(LINK),modbus)
	cmake --build build -j $(JOBS) --target vokrin vokrin-modbus
	bench/soak-modbus-faults $(SOAK_MINUTES)
else
	cmake --build build -j $(JOBS) --target vokrin vokrin-plant
	bench/soak-manual-operation $(SOAK_MINUTES)
endif

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

tidy: build
	git ls-files 'src/*.cpp' | grep -v _windows.cpp | xargs clang-tidy -p build --quiet

clean:
	rm -rf build build-asan build-tsan build-fuzz build-windows
