# make        build everything into build/
# make demo   the main job: a scripted DOS session in the lab
# make test   every test
# make install  corvane into /usr/local (see the README's "corvane as a service")
# make package  corvane_VERSION_ARCH.deb in build/package/ (debhelper, debian/)
# make sanitize  every test again, built with ASan and UBSan (build-sanitize/)
# make tsan    corvane's tests again, built with ThreadSanitizer (build-tsan/)
# make fuzz   every fuzz target for FUZZ_SECONDS (60) each, with clang (build-clang/)
# make format  apply the source style (.clang-format); make test checks it
JOBS ?= $(shell nproc)
SHELL := /bin/bash
PREFIX ?= /usr/local

.PHONY: all deps build demo test sanitize tsan fuzz format install package clean
all: build

deps:
	@scripts/install-deps

# The compiler's output goes to build/build.log; on a terminal one line shows
# how far the build is. A failed build shows the end of the log.
build: deps
	@cmake -S . -B build -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@echo "building into build/ (compiler output in build/build.log)"
	@set -o pipefail; tty=0; [ -t 1 ] && tty=1; \
	  cmake --build build -j $(JOBS) 2>&1 | tee build/build.log | \
	    awk -v tty=$$tty '/^\[ *[0-9]+%\]/ { if (tty) printf "\r  %s", substr($$0, 1, 6) } \
	                      END { if (tty) printf "\r        \r" }' \
	  || { tail -n 40 build/build.log; echo "the build failed; its whole output is in build/build.log"; exit 1; }

demo: build
	@./build/vardel-lab --demo

# A test that hangs fails after five minutes (ctest's own default is 25).
test: build
	@rc=0; ctest --test-dir build --output-on-failure --timeout 300 -j $(JOBS) || rc=$$?; \
	  scripts/skipped-tests build; exit $$rc

install: build
	cmake --install build

# The .deb (debian/, built with debhelper), then lintian's verdict on it.
package: deps
	@deb=$$(scripts/build-deb build/package) && echo "$$deb" && \
	  lintian --fail-on error,warning "$$deb" && echo "lintian: no errors, no warnings"

sanitize: deps
	@cmake -S . -B build-sanitize -DVARDEL_SANITIZE=ON >/dev/null
	@cmake --build build-sanitize -j $(JOBS)
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir build-sanitize --output-on-failure -j $(JOBS)

# corvane is the program with threads (lanes, the watchdog); its tests run
# them, the loop over real sockets included.
tsan: deps
	@cmake -S . -B build-tsan -DVARDEL_TSAN=ON >/dev/null
	@cmake --build build-tsan -j $(JOBS) --target corvane_tests
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" build-tsan/corvane_tests --gtest_brief=1

FUZZ_SECONDS ?= 60
fuzz: build
	@JOBS=$(JOBS) scripts/fuzz $(FUZZ_SECONDS)

format: deps
	scripts/check-format --fix

clean:
	rm -rf build build-sanitize build-tsan build-clang
