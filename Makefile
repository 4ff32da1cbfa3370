# The one entry for building and testing. CMake does the real work in build/.
BUILD ?= build
JOBS ?= $(shell nproc)

PREFIX ?= /usr/local

.PHONY: all build deps test-deps test clean demo install package

all: build

# Building, installing, packaging and the demo need only the build set of
# packages; the tests need the test set on top.
deps:
	@./scripts/install-deps build

test-deps:
	@./scripts/install-deps test

$(BUILD)/CMakeCache.txt:
	cmake -S . -B "$(BUILD)" -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	cmake --build "$(BUILD)" -j $(JOBS)

# Configured again with the tests on: a build directory made before GoogleTest
# was installed has them off.
test: test-deps $(BUILD)/CMakeCache.txt
	cmake -S . -B "$(BUILD)" -DBUILD_TESTING=ON
	cmake --build "$(BUILD)" -j $(JOBS)
	cd "$(BUILD)" && ctest --output-on-failure -j $(JOBS)

# The demo server on a free loopback port, and every command against it.
demo: deps $(BUILD)/CMakeCache.txt
	cmake --build "$(BUILD)" -j $(JOBS) --target quorvandel demo_server
	./scripts/demo "$(BUILD)"

# DESTDIR, when set, is put in front of PREFIX, for staged installs.
install: deps $(BUILD)/CMakeCache.txt
	cmake --build "$(BUILD)" -j $(JOBS) --target quorvandel docs
	cmake --install "$(BUILD)" --prefix "$(PREFIX)" --strip

package: deps $(BUILD)/CMakeCache.txt
	cmake --build "$(BUILD)" -j $(JOBS) --target quorvandel docs
	cd "$(BUILD)" && cpack

# Fuzz targets (clang, libFuzzer, ASan and UBSan) in build-fuzz. `make fuzz`
# runs each for FUZZ_SECONDS over its corpus, `make fuzz-smoke` for a few.
.PHONY: fuzz fuzz-smoke fuzz-build test-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 5

fuzz-build: test-deps
	cmake -S . -B "$(FUZZ_BUILD)" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANDEL_FUZZ=ON \
	  -DQUORVANDEL_HARDENING=OFF -DCMAKE_CXX_COMPILER=clang++-19
	cmake --build "$(FUZZ_BUILD)" --target fuzz_targets -j $(JOBS)

fuzz: fuzz-build
	fuzz/run "$(FUZZ_BUILD)" $(FUZZ_SECONDS)

fuzz-smoke: fuzz-build
	fuzz/run "$(FUZZ_BUILD)" $(FUZZ_SMOKE_SECONDS)

# The whole unit and end-to-end suite on a build with AddressSanitizer (leaks
# included) and UBSan, every finding fatal; the end-to-end tests run the
# sanitized binary.
SANITIZE_BUILD ?= build-sanitize
SANITIZE_FLAGS = -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
# GCC 12 with AddressSanitizer warns of uninitialized std::function members
# inside <regex>, where GoogleTest's death tests use it: a false alarm that
# the optimised build without sanitizers does not give.
SANITIZE_CXXFLAGS = $(SANITIZE_FLAGS) -Wno-maybe-uninitialized

test-sanitize: test-deps
	cmake -S . -B "$(SANITIZE_BUILD)" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
	  -DQUORVANDEL_HARDENING=OFF "-DCMAKE_CXX_FLAGS=$(SANITIZE_CXXFLAGS)" "-DCMAKE_EXE_LINKER_FLAGS=$(SANITIZE_FLAGS)"
	cmake --build "$(SANITIZE_BUILD)" -j $(JOBS)
	cd "$(SANITIZE_BUILD)" && ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# The tree as clang-format writes it (Debian 12's clang-format, with
# .clang-format), and the checks of .clang-tidy over src/, with the compile
# commands of the build. Debian 12's own clang-tidy is too old for the
# library's <expected>, so it is the one of clang 19, as for fuzzing.
.PHONY: format-check tidy

format-check: test-deps
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

tidy: test-deps $(BUILD)/CMakeCache.txt
	run-clang-tidy-19 -quiet -p "$(BUILD)" -j $(JOBS) '$(CURDIR)/src/'

clean:
	rm -rf "$(BUILD)"
