# The two commands a user needs: `make run` and `make test`.
JOBS ?= $(shell nproc)

.PHONY: all run test deps build build-san build-tsan tsan unit e2e clean install

all: build

build:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release > /dev/null
	cmake --build build -j $(JOBS)

build-san:
	cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DZARN_SANITIZE=ON > /dev/null
	cmake --build build-san -j $(JOBS)

# ThreadSanitizer: the unit tests in build-tsan/, and `make tsan` runs the
# strong search's tests there with four threads (any report fails them).
build-tsan:
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DZARN_TSAN=ON > /dev/null
	cmake --build build-tsan -j $(JOBS) --target zarn-tests

tsan: build-tsan
	cd build-tsan && TSAN_OPTIONS="halt_on_error=1 exitcode=66" ctest --output-on-failure -R '^search\.strong_at_4_threads$$'

run: build
	cd data && ../build/zarn

# The program to PREFIX/bin and its data files to PREFIX/share/zarn.
PREFIX ?= /usr/local
install: build
	cmake --install build --prefix "$(PREFIX)"

deps:
	tools/install-deps

test: deps build build-san
	cd build && ctest --output-on-failure -j $(JOBS)
	cd build-san && ctest --output-on-failure -j $(JOBS)
	if echo 'int main(){}' | $${CXX:-c++} -fsanitize=thread -x c++ - -o /dev/null 2>/dev/null; then \
	  $(MAKE) tsan; else echo "no ThreadSanitizer in this compiler: the tsan run is left out"; fi
	tools/run-extra-tests

# One layer of the tests in the release build: the unit tests, or the
# end-to-end transcripts.
unit: build
	cd build && ctest --output-on-failure -j $(JOBS) -E '^e2e\.'

e2e: build
	cd build && ctest --output-on-failure -j $(JOBS) -R '^e2e\.'

clean:
	rm -rf build build-san build-tsan build-fuzz

# Speed against another revision, both built alike and run in turn:
# `make bench-compare REV=692d1c5`.
.PHONY: bench-compare
REV ?= HEAD
bench-compare:
	tools/bench-compare $(REV)

# Fuzzing with clang's libFuzzer into build-fuzz/: `make fuzz` runs every
# harness for a short bounded time (as `make test` does), `make fuzz-long
# SECONDS=3600` runs each for SECONDS seconds; both run the harnesses side by
# side, one per core. fuzz-long gives every core a process (FUZZ_WORKERS to
# use fewer), the cores beyond one a harness going to the slowest harnesses;
# HARNESSES="uci commands" runs only those.
# `make fuzz-minimise` then adds to the committed seeds the grown inputs
# that reach new coverage.
.PHONY: fuzz fuzz-long fuzz-minimise
SECONDS ?= 3600

fuzz: deps
	JOBS=$(JOBS) tests/fuzz/run

fuzz-long: deps
	JOBS=$(JOBS) FUZZ_WORKERS=$${FUZZ_WORKERS:-$$(nproc)} tests/fuzz/run $(SECONDS) $(HARNESSES)

fuzz-minimise:
	tests/fuzz/minimise
