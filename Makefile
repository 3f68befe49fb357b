# One command per job. The build directories are plain CMake/Ninja trees.
JOBS ?= 2
BUILD := build
SAN_BUILD := build-sanitize

.PHONY: build test test-sanitize exhaustive bench demo clean

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target rangeasc make_sample

test: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) -L unit --output-on-failure -j $(JOBS)

test-sanitize:
	cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRANGEASC_SANITIZE=ON -DRANGEASC_BENCH=OFF
	cmake --build $(SAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(SAN_BUILD) -L unit --output-on-failure -j $(JOBS)

exhaustive: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target rangeasc_tests
	ctest --test-dir $(BUILD) -L exhaustive --output-on-failure

bench: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	@test -f demo-data/Rng_Data.vkd || $(BUILD)/make_sample demo-data
	@mkdir -p demo-out
	$(BUILD)/rangeasc demo-data/ sample.bin demo-out/grid 2000 2001 2
	@echo
	@echo "The grid files are in $(CURDIR)/demo-out/ (grid_<year>_<month>_<layer>.asc)."

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
