# Two entry points: `make run` and `make test`. Both install what is missing first.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
# What building and running the tool needs.
PACKAGES := g++ cmake make ninja-build lld pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev \
  libx11-dev librtmidi-dev libasound2-dev libjack-jackd2-dev fonts-dejavu-core
# What only the tests need: GoogleTest, a JACK server, an X server and a window
# manager for the runs of the real executable, clang for the fuzzers, the
# style tools for lint, setfacl for folders with ACLs.
TEST_PACKAGES := libgtest-dev libgmock-dev jackd2 xvfb xauth xdotool imagemagick openbox x11-utils \
  clang libclang-rt-14-dev clang-format clang-tidy acl
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# Every test run: headless, no JACK server but the one the JACK tests start,
# a private runtime folder.
TEST_ENV := QT_QPA_PLATFORM=offscreen JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER=rvq-test-none \
  XDG_RUNTIME_DIR=$$(mktemp -d)
# The sanitizer run: leaks are reported, except those inside the system
# libraries listed in tests/lsan.supp. __tls_get_addr is not intercepted: gcc
# 12's sanitizer guesses the bounds of a dynamic TLS block from the header an
# older glibc put before it; with glibc 2.36 the guess can be garbage (a block
# at 0x612 of 32 GB), and the leak check then crashes at exit ("Tracer caught
# signal 11") in whichever test the memory layout makes that happen.
SANITIZER_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0 \
  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Tests that need neither a JACK server nor an X server.
CHECK_EXCLUDE := ^(midi_jack_|e2e_|ui_shell_console_screenshot|ui_shell_window_manager|ui_shell_x_server)

.PHONY: deps test-deps build run test build-test build-release-test check fuzz fuzz-build lint lint-src format clean

# install PACKAGE...: installs those not installed yet.
define install
	@missing=$$(for p in $(1); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  echo 'jackd2 jackd/tweak_rt_limits boolean false' | $(SUDO) debconf-set-selections; \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get update -q && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $$missing; \
	fi
endef

deps:
	$(call install,$(PACKAGES))

test-deps:
	$(call install,$(PACKAGES) $(TEST_PACKAGES))

build: deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRVQ_BUILD_TESTS=OFF
	cmake --build build/release -j $(JOBS)

run: build
	./build/release/RVQConfig

# Debug with AddressSanitizer and UndefinedBehaviorSanitizer; warnings are errors.
build-test: test-deps
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRVQ_SANITIZE=ON -DRVQ_WERROR=ON
	cmake --build build/test -j $(JOBS)

# The build `make run` makes (optimised, no sanitizers), with the tests.
build-release-test: test-deps
	cmake -S . -B build/release-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRVQ_SANITIZE=OFF -DRVQ_WERROR=ON
	cmake --build build/release-test -j $(JOBS)

# Every test under the sanitizers and every test on the optimised build, lint
# and the fuzzers. The JACK and end-to-end tests mostly wait on real time (the
# sanitizer build's about seven minutes, the optimised build's about six):
# the sanitizer build's run in the background as soon as that build is done,
# while the optimised build compiles; then its other tests and the whole
# optimised suite run at once, each suite with a JACK server of its own. Lint
# starts with the first JACK tests and the fuzz build follows the optimised
# build; both, and then the fuzzers, run at a lower priority, so the builds
# and the tests that wait on real time keep their share. Lint's output, then
# each ctest run's under a label of its own (the sanitizer suite's JACK tests
# run apart), then what any failed test wrote follow at the end, so that the
# end of the output says why, then each skipped test with its reason, then
# one line with each result and each suite's counts. A JACK server that
# cannot be started fails the JACK tests here (RVQ_REQUIRE_JACK=1: this
# target installed jackd2). Fails when lint, a fuzzer, a build or either
# suite fails.
REAL_TIME_TESTS := ^(midi_jack_|e2e_)
test: build-test
	@export $(TEST_ENV) RVQ_REQUIRE_JACK=1 RVQ_SKIP_LOG=$(CURDIR)/build/test/skipped-tests.log; \
	rm -f build/test/skipped-tests.log build/release-test/skipped-tests.log build/release-test/ctest-output.log build/lint-output.log; \
	echo "Testing build/test's JACK and end-to-end tests in the background (their output follows at the end)"; \
	( export $(SANITIZER_ENV); cd build/test && ctest --output-on-failure -j $(JOBS) -R '$(REAL_TIME_TESTS)' >ctest-jack-output.log 2>&1 ) & sanitizer_jack=$$!; \
	nice -n 10 $(MAKE) --no-print-directory lint-src >build/lint-output.log 2>&1 & lint=$$!; \
	$(MAKE) --no-print-directory build-release-test; optimised=$$?; \
	echo "Testing the rest of build/test in the background (its output follows at the end)"; \
	( export $(SANITIZER_ENV); cd build/test && ctest --output-on-failure -j $(JOBS) -E '$(REAL_TIME_TESTS)' >ctest-output.log 2>&1 ) & sanitizer=$$!; \
	if ((optimised == 0)); then \
	  echo "Testing build/release-test in the background (its output follows at the end)"; \
	  ( export RVQ_SKIP_LOG=$(CURDIR)/build/release-test/skipped-tests.log; cd build/release-test && ctest --output-on-failure -j $(JOBS) >ctest-output.log 2>&1 ) & optimised=$$!; \
	else optimised=; fi; \
	nice -n 10 $(MAKE) --no-print-directory fuzz-build; fuzz=$$?; \
	wait $$lint; lint=$$?; \
	if ((fuzz == 0)); then nice -n 10 tests/fuzz/run-fuzzers.sh build/fuzz; fuzz=$$?; fi; \
	echo "Waiting for the test suites"; \
	wait $$sanitizer_jack; sanitizer_jack=$$?; wait $$sanitizer; sanitizer=$$?; \
	sanitizer=$$((sanitizer || sanitizer_jack)); \
	if [ -n "$$optimised" ]; then wait $$optimised; optimised=$$?; else optimised=1; fi; \
	sanitizer_logs="build/test/ctest-output.log build/test/ctest-jack-output.log"; \
	optimised_logs=build/release-test/ctest-output.log; \
	echo; echo "lint:"; cat build/lint-output.log; \
	echo; echo "build/test (sanitizers), all but the JACK and end-to-end tests:"; cat build/test/ctest-output.log; \
	echo; echo "build/test (sanitizers), the JACK and end-to-end tests:"; cat build/test/ctest-jack-output.log; \
	echo; echo "build/release-test (optimised), all tests:"; cat $$optimised_logs 2>/dev/null || echo "not run: the build failed"; \
	result() { (($$1)) && echo FAILED || echo passed; }; \
	if ((sanitizer || optimised)); then \
	  echo; echo "What the failed tests wrote:"; tests/failed-output.sh $$sanitizer_logs $$optimised_logs; \
	fi; \
	echo; tests/skipped-tests.sh build/test build/release-test; \
	echo; echo "lint: $$(result $$lint), fuzzers: $$(result $$fuzz)," \
	  "build/test: $$(result $$sanitizer) ($$(tests/test-counts.sh $$sanitizer_logs))," \
	  "build/release-test: $$(result $$optimised) ($$(tests/test-counts.sh $$optimised_logs))"; \
	exit $$((lint || fuzz || sanitizer || optimised))

# While developing: the unit and window tests of the sanitizer build.
check: build-test
	export $(TEST_ENV) $(SANITIZER_ENV); cd build/test && ctest --output-on-failure -j $(JOBS) -E '$(CHECK_EXCLUDE)'

# Every fuzz target for about 30 s under the sanitizers (clang, libFuzzer).
fuzz: fuzz-build
	tests/fuzz/run-fuzzers.sh build/fuzz

fuzz-build: test-deps
	cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DRVQ_FUZZ=ON -DRVQ_BUILD_TESTS=OFF -DRVQ_WERROR=ON
	cmake --build build/fuzz -j $(JOBS) --target rvq_fuzzers

# The sources the style tools look at.
SOURCES = $$(find src -name '*.cpp' -o -name '*.h' | sort)

# clang-format (.clang-format) and clang-tidy (.clang-tidy, with the compile
# database of build/test) over src/, a file per process; any finding fails.
lint: build-test
	@$(MAKE) --no-print-directory lint-src

# lint on build/test as it stands (`make test` runs it while build/test's
# suite runs, so it must not configure that folder again).
lint-src:
	@echo "clang-format: checking src/"
	@echo $(SOURCES) | xargs -P $(JOBS) -n 8 clang-format --dry-run -Werror
	@echo "clang-tidy: checking src/"
	@find src -name '*.cpp' | sort | xargs -P $(JOBS) -n 1 clang-tidy -p build/test --quiet \
	  --header-filter='^$(CURDIR)/src/' 2>&1 | grep -v '^[0-9]* warnings\? generated\.$$'; \
	  exit $${PIPESTATUS[2]}

# Rewrites src/ in the style of .clang-format.
format:
	@echo $(SOURCES) | xargs -P $(JOBS) -n 8 clang-format -i

clean:
	rm -rf build

# Benchmark: builds build/bench (optimised, no sanitizers), prints a table of
# figures against their targets and fails when one is missed.
.PHONY: bench
bench: test-deps
	bash tests/bench/run-benchmark.sh
