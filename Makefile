# The two commands of the README:
#   make run [WORLD=path]   convert the sample world (or the given world file)
#   make test               build and run every test
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
SAMPLE := $(BUILD_DIR)/sample/sample_world.bsp

.PHONY: deps build run sample test clean

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DBSPCONVERT_WERROR=ON
	cmake --build $(BUILD_DIR) -j $(JOBS)

sample: build
	@mkdir -p $(dir $(SAMPLE))
	$(BUILD_DIR)/tools/make_sample_world $(SAMPLE)

ifeq ($(strip $(WORLD)),)
run: sample
	$(BUILD_DIR)/src/app/bspconvert $(SAMPLE)
else
run: build
	$(BUILD_DIR)/src/app/bspconvert "$(WORLD)"
endif

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD_DIR)
