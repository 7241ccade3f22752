# make test   installs what is missing, builds (sanitized, warnings as errors), runs every test and
#             fuzzes each parser and the HEIF reader for a few seconds
# make run    installs what is missing, builds and starts the application
# make bench  builds optimised and runs the benchmarks
# make fuzz   builds the fuzz targets with clang, optimised, and runs each for FUZZ_SECONDS
# make package  builds optimised and makes the Debian package build/package/vandrel_VERSION_ARCH.deb

# Compilers run on every core unless memory runs out first: one translation unit needs almost 2 GiB.
JOBS ?= $(shell awk -v cores="$$(nproc)" '/^MemAvailable:/ { memory = int($$2 / 2097152) } \
  END { jobs = (memory != "" && memory < cores) ? memory : cores; print (jobs < 1 ? 1 : jobs) }' /proc/meminfo)
# Tests start thousands of git processes, and process starts contend in the kernel: on 8 cores, more
# than three test programs at once finished no sooner (about 4 minutes with 3, 4, 6 or 8) and took up to
# twice the CPU in all (15, 18, 26 and 31 CPU-minutes).
TEST_JOBS ?= $(shell cores=$$(nproc); echo $$(( cores < 3 ? cores : 3 )))

# Let ccache share results between checkouts in different folders (CI builds a fresh clone), and reuse
# precompiled headers and the units built with them.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime
TEST_DIR := build/test
RUN_DIR := build/run
BENCH_DIR := build/bench
FUZZ_DIR := build/fuzz
PACKAGE_DIR := build/package
FUZZ_SECONDS ?= 60

.PHONY: setup test run bench fuzz package clean format

setup:
	@./scripts/setup

# The tests build with clang, whose precompiled headers save most of each unit's time, and with line
# tables only: enough for the sanitizers' stack traces, at a fraction of full debug information's cost.
test: setup
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only -DVANDREL_SANITIZE=ON \
	  -DVANDREL_WARNINGS_AS_ERRORS=ON -DVANDREL_BUILD_TESTS=ON
	cmake --build $(TEST_DIR) -j $(JOBS)
	cd $(TEST_DIR) && ctest --output-on-failure --timeout 300 -j $(TEST_JOBS)
	./scripts/fuzz $(TEST_DIR) 5

run: setup
	cmake -S . -B $(RUN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANDREL_BUILD_TESTS=OFF
	cmake --build $(RUN_DIR) -j $(JOBS)
	@./scripts/start $(RUN_DIR)

bench: setup
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANDREL_BUILD_TESTS=OFF \
	  -DVANDREL_BUILD_BENCHMARKS=ON
	cmake --build $(BENCH_DIR) -j $(JOBS)
	./scripts/bench $(BENCH_DIR)

fuzz: setup
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
	  -DVANDREL_BUILD_TESTS=OFF -DVANDREL_BUILD_FUZZERS=ON
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target vandrel_fuzzers
	./scripts/fuzz $(FUZZ_DIR) $(FUZZ_SECONDS)

# The package holds the optimised program without its tests, stripped by CPack, and is built with Debian's
# hardening flags (fortified functions, strong stack protector, relocations read-only and bound at start).
# The flags' own -g and -O2 are left out: the program is stripped, and Release optimises.
PACKAGE_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP="-g -O2" dpkg-buildflags --get
package: setup
	cmake -S . -B $(PACKAGE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANDREL_BUILD_TESTS=OFF \
	  -DCMAKE_CXX_FLAGS="$$($(PACKAGE_FLAGS) CPPFLAGS) $$($(PACKAGE_FLAGS) CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(PACKAGE_FLAGS) LDFLAGS)"
	cmake --build $(PACKAGE_DIR) -j $(JOBS)
	cd $(PACKAGE_DIR) && cpack -G DEB

format:
	git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf build
