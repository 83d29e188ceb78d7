# make        build everything into build/
# make demo   the main job: a scripted DOS session in the lab
# make test   every test
JOBS ?= $(shell nproc)

.PHONY: all deps build demo test clean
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

clean:
	rm -rf build
