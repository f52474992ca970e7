# The two commands: `make run` builds and runs the program, `make test` builds
# and passes every test. Each installs what it needs first.
SHELL := /bin/bash
SCADA_HOST ?=
SCADA_URL ?=
DEMO_PORT ?= 8474
JOBS ?= $(shell nproc)

.PHONY: run test deps-build deps-test build-test build-e2e build-fuzz windows bench clean

deps-build:
	@bash scripts/install-deps.sh build

deps-test:
	@bash scripts/install-deps.sh test

# With SCADA_HOST the program is built for that server (https://<host>:474/);
# without it, for the demo page served on loopback while the program runs.
run: deps-build
ifneq ($(strip $(SCADA_HOST)),)
	cmake --preset default -DTESSMAREN_SCADA_HOST=$(SCADA_HOST) -DTESSMAREN_SCADA_URL=$(SCADA_URL)
	cmake --build --preset default -j $(JOBS)
	./build/tessmaren
else
	cmake --preset default -DTESSMAREN_SCADA_URL=$(if $(SCADA_URL),$(SCADA_URL),http://127.0.0.1:$(DEMO_PORT)/)
	cmake --build --preset default -j $(JOBS)
	bash demo/run-demo.sh $(DEMO_PORT) ./build/tessmaren
endif

build-test: deps-test
	cmake --preset test
	cmake --build --preset test -j $(JOBS)

build-e2e: deps-test
	cmake --preset e2e
	cmake --build --preset e2e -j $(JOBS)

build-fuzz: deps-test
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

test: build-e2e build-fuzz build-test
	ctest --preset test -j 1

# The Windows program, cross-built with mingw-w64: build-windows/tessmaren.exe
windows:
	bash scripts/build-windows.sh

# Benchmarks side by side; results in bench/results/latest.md
bench:
	bash bench/run.sh

clean:
	rm -rf build build-test build-e2e build-fuzz build-release build-windows build-windows-deps
