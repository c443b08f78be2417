# Two entry points: `make run` and `make test`. Both install what is missing first.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
PACKAGES := g++ cmake make ninja-build pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev \
  libx11-dev librtmidi-dev libgtest-dev libgmock-dev fonts-dejavu-core \
  jackd2 xvfb xauth xdotool imagemagick clang libclang-rt-14-dev openbox x11-utils
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps build run test build-test fuzz clean

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  echo 'jackd2 jackd/tweak_rt_limits boolean false' | $(SUDO) debconf-set-selections; \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get update -q && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $$missing; \
	fi

build: deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRVQ_BUILD_TESTS=OFF
	cmake --build build/release -j $(JOBS)

run: build
	./build/release/RVQConfig

build-test: deps
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRVQ_SANITIZE=ON
	cmake --build build/test -j $(JOBS)

# Tests run headless, under the sanitizers, with a private runtime folder for the JACK server.
# The fuzzers run first so that ctest's summary is the last thing printed.
test: build-test
	$(MAKE) --no-print-directory fuzz
	export QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER=rvq-test-none \
	  XDG_RUNTIME_DIR=$$(mktemp -d); \
	cd build/test && ctest --output-on-failure -j $(JOBS)

# Every fuzz target for about 30 s under the sanitizers (clang, libFuzzer).
fuzz: deps
	cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DRVQ_FUZZ=ON -DRVQ_BUILD_TESTS=OFF
	cmake --build build/fuzz -j $(JOBS) --target rvq_fuzzers
	tests/fuzz/run-fuzzers.sh build/fuzz

clean:
	rm -rf build

# Benchmark: builds build/bench (optimised, no sanitizers), prints a table of
# figures against their targets and fails when one is missed.
.PHONY: bench
bench: deps
	bash tests/bench/run-benchmark.sh
