# make        build everything into build/
# make demo   the main job: a scripted DOS session in the lab
# make test   every test
# make sanitize  every test again, built with ASan and UBSan (build-sanitize/)
JOBS ?= $(shell nproc)

.PHONY: all deps build demo test sanitize clean
all: build

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B build >/dev/null
	@cmake --build build -j $(JOBS)

demo: build
	./build/vardel-lab --demo

test: build
	ctest --test-dir build --output-on-failure -j $(JOBS)

sanitize: deps
	@cmake -S . -B build-sanitize -DVARDEL_SANITIZE=ON >/dev/null
	@cmake --build build-sanitize -j $(JOBS)
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir build-sanitize --output-on-failure -j $(JOBS)

clean:
	rm -rf build build-sanitize
