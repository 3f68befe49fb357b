# One command per job. The build directories are plain CMake/Ninja trees.
# A plain `make` builds the program.
JOBS ?= 2
BUILD := build
SAN_BUILD := build-sanitize
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS ?= 30
WIN_BUILD := build-windows

.DEFAULT_GOAL := build
.PHONY: build configure test test-sanitize exhaustive bench demo fuzz-smoke man-check deb package \
  package-check clean windows windows-deps test-windows package-windows mutate

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

# Configures again: picks up test packages installed since the last time.
configure:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target rangeasc make_sample

# Building rangeasc_tests says which package is missing when one is.
test: configure
	cmake --build $(BUILD) -j $(JOBS) --target rangeasc_tests
	ctest --test-dir $(BUILD) -L unit --output-on-failure -j $(JOBS)

test-sanitize:
	cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRANGEASC_SANITIZE=ON -DRANGEASC_BENCH=OFF
	cmake --build $(SAN_BUILD) -j $(JOBS) --target rangeasc_tests
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(SAN_BUILD) -L unit --output-on-failure -j $(JOBS)

# Each mutant of tools/mutants.txt built in a copy of the tree and run against
# its tests: KILLED or SURVIVED, and the score (tools/mutate; slow).
mutate:
	JOBS=$(JOBS) tools/mutate

exhaustive: configure
	cmake --build $(BUILD) -j $(JOBS) --target rangeasc_tests
	ctest --test-dir $(BUILD) -L exhaustive --output-on-failure

# Everything, the micro-benchmarks included; says which package is missing
# when Google Benchmark is.
bench: configure
	cmake --build $(BUILD) -j $(JOBS)
	cmake --build $(BUILD) -j $(JOBS) --target rangeasc_benchmarks

# The sample model as grids ready for a GIS and a NetCDF cube in demo-gis/,
# and in the classic layout in demo-out/ (tools/demo).
demo: build
	@tools/demo $(BUILD)

# The man page renders and passes the linters that are installed, and it and
# the README's synopsis hold every option the program's usage text lists.
man-check: configure
	cmake --build $(BUILD) -j $(JOBS) --target rangeasc
	tools/check_man $(BUILD)/rangeasc.1 $(BUILD)/rangeasc

# The Linux packages: a Debian package and a .tar.gz in $(BUILD)/packages/.
deb: build
	cd $(BUILD) && cpack

# Every package: the Linux ones and the Windows archive (below), which needs
# mingw-w64 and builds the Windows netCDF and HDF5 once.
package: deb package-windows

# The Linux packages hold the executable, the man page, the licence and
# wgs84.prj, and the program runs from them (tools/check_package).
# make package-windows checks the Windows archive.
package-check: deb
	tools/check_package $(BUILD)/packages

# Each fuzz target for FUZZ_SECONDS on its committed corpus; longer campaigns
# run by hand with fuzz/run.
fuzz-smoke:
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++ -DRANGEASC_FUZZ=ON -DRANGEASC_TESTS=OFF -DRANGEASC_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The Windows executable, cross-built with mingw-w64 and linked statically;
# tests/windows/check-imports fails when it needs a DLL that is not part of
# every Windows.
# The static netCDF, HDF5 and libdeflate of the Windows build, built once
# from Debian's sources and kept in a cache outside the tree, keyed by their
# versions.
export RANGEASC_WINDOWS_DEPS_CACHE ?= $(HOME)/.cache/rangeasc-windows-deps
windows-deps:
	tools/windows-deps/build.sh
	tools/windows-deps/libdeflate.sh

$(WIN_BUILD)/build.ninja: | windows-deps
	cmake -S . -B $(WIN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DRANGEASC_BENCH=OFF

windows: windows-deps $(WIN_BUILD)/build.ninja
	cmake --build $(WIN_BUILD) -j $(JOBS) --target rangeasc
	tests/windows/check-imports $(WIN_BUILD)/rangeasc.exe

# The Windows unit tests under Wine, then the Windows executable against the
# Linux one on the same inputs (tests/windows/README.md).
test-windows: windows $(BUILD)/build.ninja
	cmake --build $(WIN_BUILD) -j $(JOBS) --target rangeasc_tests
	cmake --build $(BUILD) -j $(JOBS) --target rangeasc make_sample
	tests/windows/wine $(WIN_BUILD) $(WIN_BUILD)/rangeasc_tests.exe --gtest_brief=1
	tests/windows/console $(WIN_BUILD)
	tests/windows/compare $(BUILD) $(WIN_BUILD)

# The Windows release archive, build-windows/rangeasc-<version>-windows-x86_64.zip,
# its sample model made by this machine's make_sample; the Windows manual's
# source lints as the man page does, and the check runs README.txt's first
# example on the sample under Wine where Wine is installed.
package-windows: windows $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target make_sample
	cmake -S . -B $(WIN_BUILD) -DRANGEASC_HOST_MAKE_SAMPLE=$(CURDIR)/$(BUILD)/make_sample
	cmake --build $(WIN_BUILD) --target windows_archive
	tools/check_man $(WIN_BUILD)/windows-archive/rangeasc.1
	tools/check_package $(WIN_BUILD)/rangeasc-*-windows-x86_64.zip

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD) $(WIN_BUILD)
