# The two commands of the README:
#   make run [WORLD=path]   convert the sample world (or the given world file)
#   make test               build and run every test
# and the Windows build:
#   make windows            cross-build the static bspconvert.exe (mingw-w64) into build-windows/
#   make test-windows       run it under Wine against the Linux build
# and the WebAssembly build:
#   make web                the JavaScript package and the offline page (emscripten) into build-web/
#   make test-web           the package against the Linux build, the page in headless Chromium
# and the release:
#   make dist               the release files in dist/ (Windows zip, Linux tar.gz, .deb, web zip,
#                           npm tarball, Blender add-on zip, SHA256SUMS)
#   make test-dist          build them once, unpack each and run what is in it
#   make test-reproducible  build them twice in two folders and compare the bytes
#
# Each build is a preset of CMakePresets.json (cmake --preset NAME, cmake --build --preset NAME),
# which holds its options; the targets only choose one:
#   preset      folder            targets
#   dev         build/            build, unit-test (and the test build that test-windows, test-web,
#                                 test-dist and bench compare with)
#   converter   build/            run, sample (dev without the tests, when build/ is not set up yet)
#   sanitize    build-sanitize/   sanitize-test
#   fuzz        build-fuzz/       fuzz-build, fuzz, fuzz-smoke
#   windows     build-windows/    windows, test-windows
#   web         build-web/cmake/  web, test-web (web/build.sh then writes build-web/package, site)
#   dist-linux, dist-deb, dist-windows
#               build-dist-*/     dist (scripts/make-dist.sh), test-dist, test-reproducible
#   release     build-release/    none: the program and the library alone, for
#                                 cmake --preset release && cmake --build --preset release
# The configure step fetches the pinned sources it compiles in (libdeflate 1.14, and zlib 1.2.13
# for the web build) into build-deps/ when they are missing (cmake/fetch-sources.cmake).
# The folders are the presets'; they are named here for the targets that use them.
BUILD_DIR := build
SANITIZE_DIR := build-sanitize
FUZZ_DIR := build-fuzz
WINDOWS_DIR := build-windows
WINDOWS_EXE := $(WINDOWS_DIR)/src/app/bspconvert.exe
WEB_DIR := build-web
FUZZ_SECONDS ?= 180
FUZZ_SMOKE_SECONDS ?= 30
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
SAMPLE := $(BUILD_DIR)/sample/sample_world.bsp
# The pinned sources, fetched once for every build (kept by make clean).
DEPS_DIR := build-deps
LIBDEFLATE_SOURCE := $(abspath $(DEPS_DIR))/libdeflate/libdeflate-1.14
DIST_DIR ?= dist
# Every file in the release archives carries the time of the commit they are built from.
SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null)

.PHONY: deps test-deps libdeflate-source zlib-source converter build run sample bench test unit-test blender-roots sanitize-test fuzz-build fuzz fuzz-smoke clean

# What the converter needs (a compiler, CMake, zlib, nlohmann-json); the tests need GoogleTest besides.
deps:
	@scripts/install-deps.sh

# Fetched and patched once; kept by make clean. The configure step of every build fetches it
# itself when it is missing; make test-reproducible needs its tarball beforehand.
libdeflate-source:
	@scripts/install-deps.sh
	@scripts/fetch-libdeflate-source.sh $(DEPS_DIR)/libdeflate > /dev/null

# Node.js, npm and assimp read the glTF exports in the tests; Python and groff check the manual
# page and the completion; Blender runs the add-on's tests (zip packs it; Xvfb gives it a window).
test-deps:
	@scripts/install-deps.sh libgtest-dev nlohmann-json3-dev assimp-utils nodejs npm python3 groff-base blender zip xvfb xauth

# The converter and the sample-world tool alone, for make run: in the test build's folder as it
# is, or, before the first make build, configured without the tests (which need GoogleTest).
converter: deps
	@[ -f $(BUILD_DIR)/CMakeCache.txt ] || cmake --preset converter
	cmake --build --preset converter -j $(JOBS)

build: test-deps
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)

sample: converter
	@mkdir -p $(dir $(SAMPLE))
	$(BUILD_DIR)/tools/make_sample_world $(SAMPLE)

ifeq ($(strip $(WORLD)),)
run: sample
	$(BUILD_DIR)/src/app/bspconvert $(SAMPLE)
else
run: converter
	$(BUILD_DIR)/src/app/bspconvert "$(WORLD)"
endif

# Every test: the suite, the same suite built with AddressSanitizer, UndefinedBehaviorSanitizer
# and LeakSanitizer, a short run of each fuzz target, and the WebAssembly build's package and page.
test: unit-test sanitize-test fuzz-smoke test-web

unit-test: build blender-roots
	ctest --preset dev -j $(JOBS)

# The Debian roots in which the add-on's tests run Blender 4.3 and 5.2 (scripts/make-blender-roots.sh),
# made once per machine in a cache folder outside the clone ($$BSPCONVERT_BLENDER_ROOTS, else
# /var/cache/bspconvert/blender-roots), kept while the script is the same.
blender-roots:
	@scripts/make-blender-roots.sh > /dev/null

sanitize-test: test-deps
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

fuzz-build:
	@scripts/install-deps.sh clang libclang-rt-14-dev
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

# make fuzz [FUZZ_SECONDS=n]: each target for n seconds (default 180), JOBS targets at once.
fuzz: fuzz-build
	JOBS=$(JOBS) scripts/run-fuzzers.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

fuzz-smoke: fuzz-build
	JOBS=$(JOBS) scripts/run-fuzzers.sh $(FUZZ_DIR) $(FUZZ_SMOKE_SECONDS)

.PHONY: windows test-windows

# Only the converter: the Wine tests take the world generators from the Linux build.
windows: deps
	@scripts/install-deps.sh g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS)
	@echo "Windows converter: $(WINDOWS_EXE)"

test-windows: windows build
	@scripts/install-deps.sh wine64 python3 bsdutils
	tests/windows/run_wine_tests.sh $(WINDOWS_EXE) $(BUILD_DIR)

.PHONY: web test-web

# zlib 1.2.13's source, for the WebAssembly build only (the others link the system's zlib); its
# configure step fetches it itself when it is missing, make test-reproducible needs its tarball.
zlib-source:
	@scripts/install-deps.sh
	@scripts/fetch-zlib-source.sh $(DEPS_DIR)/zlib > /dev/null

# Debian's emscripten (its toolchain file, with NODE_PATH set so that its tools find Node.js's
# modules in Debian's folder also when Node.js itself comes from elsewhere: the web preset).
# Only the engine and the console program for Node.js are built; web/build.sh makes the package
# and the page of them.
web: deps
	@scripts/install-deps.sh emscripten nodejs npm bzip2
	cmake --preset web
	cmake --build --preset web -j $(JOBS)
	web/build.sh $(WEB_DIR)

# The generated worlds and the reference outputs come from the Linux build.
test-web: web build
	@scripts/install-deps.sh chromium
	web/tests/run_web_tests.sh $(WEB_DIR) $(BUILD_DIR)

# Speed and memory figures of the release build on generated 16 and 64 MB worlds, of the Windows
# build under Wine beside it, and of the JavaScript package in Node.js beside it.
bench: build windows web
	@scripts/install-deps.sh libbenchmark-dev wine64 time
	cmake --preset dev > /dev/null && cmake --build --preset dev -j $(JOBS)
	bench/run_bench.sh $(BUILD_DIR) $(WINDOWS_EXE) $(WEB_DIR)

.PHONY: dist test-dist test-reproducible

# The release files, reproducible from the commit (scripts/make-dist.sh): three builds of the
# program alone (the presets dist-linux, dist-deb and dist-windows), and the page and the npm
# package of make web.
dist: web
	@scripts/install-deps.sh g++-mingw-w64-x86-64-posix libz-mingw-w64-dev binutils-mingw-w64-x86-64 \
	  dpkg-dev zip gzip python3
	SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH) JOBS=$(JOBS) WEB_DIR=$(WEB_DIR) scripts/make-dist.sh $(DIST_DIR) $(LIBDEFLATE_SOURCE)

# Unpacks each release file and runs its program against the test build's converter
# (tests/dist/check_release.sh); the test build gives the worlds too.
test-dist: dist build blender-roots
	@scripts/install-deps.sh wine64 lintian groff-base man-db unzip python3
	SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH) WEB_DIR=$(WEB_DIR) tests/dist/check_release.sh $(DIST_DIR) $(BUILD_DIR)

# make dist twice, in two copies of the tree (each given the fetched tarballs), and the same
# bytes from both.
test-reproducible: libdeflate-source zlib-source
	@scripts/install-deps.sh diffutils
	SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH) JOBS=$(JOBS) tests/dist/check_reproducible.sh $(DEPS_DIR)/libdeflate

# The fetched sources in $(DEPS_DIR) (they come from the network) and the release files in
# $(DIST_DIR) are kept.
clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(FUZZ_DIR) $(WINDOWS_DIR) $(WEB_DIR) build-release \
	  build-dist-linux build-dist-deb build-dist-windows build-dist-stage build-reproducible
