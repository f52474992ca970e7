# The two commands: `make run` builds and runs the program, `make test` builds
# and passes every test. Each installs what it needs first.
#
# What each command builds for (a host or URL given always replaces what an
# earlier build of the same folder used):
#   make run                      build-demo/, the demo page on http://127.0.0.1:$(DEMO_PORT)/
#   make run SCADA_HOST=<host>    build/, https://<host>:474/
#   make windows [SCADA_HOST=..]  build-windows/tessmaren.exe, https://<host>:474/ (default host: localhost)
#   make windows-installer [..]   build-windows/tessmaren-<version>-x64.msi, likewise
#   make package [SCADA_HOST=..]  build-package/tessmaren_<version>_<arch>.deb, likewise
# SCADA_URL=<url> replaces the whole base URL (tests, demo).
SHELL := /bin/bash
SCADA_HOST ?=
SCADA_URL ?=
DEMO_PORT ?= 8474
JOBS ?= $(shell nproc)

.PHONY: help run run-configure test check layers format deps-build deps-test windows-deps build-test build-e2e \
        build-fuzz windows windows-installer package bench clean

help:
	@echo "make run                 build and run the program (the demo page unless SCADA_HOST=<host>)"
	@echo "make test                build and pass every test: unit, page scripts, fuzz, end-to-end, Windows, package"
	@echo "make check               the quick loop: the format and layer checks, the unit tests and the page-script tests"
	@echo "make layers              list each layer's includes (the rules: src/layers.txt); fails on one out of place"
	@echo "make format              format the C and C++ sources in place (clang-format-14, .clang-format)"
	@echo "make windows             cross-build build-windows/tessmaren.exe [SCADA_HOST=<host>]"
	@echo "make windows-installer   build-windows/tessmaren-<version>-x64.msi [SCADA_HOST=<host>]"
	@echo "make package             build-package/tessmaren_<version>_<arch>.deb [SCADA_HOST=<host>]"
	@echo "make bench               benchmarks side by side, results in bench/results/latest.md"
	@echo "make clean               remove every build folder"

deps-build:
	@bash scripts/install-deps.sh build

deps-test:
	@bash scripts/install-deps.sh test windows package

# The configure step of `make run`, on its own for the build tests.
run-configure:
ifneq ($(strip $(SCADA_HOST)$(SCADA_URL)),)
	cmake --preset default -DTESSMAREN_SCADA_HOST='$(or $(strip $(SCADA_HOST)),localhost)' \
	      -DTESSMAREN_SCADA_URL='$(strip $(SCADA_URL))'
else
	cmake --preset demo -DTESSMAREN_SCADA_URL='http://127.0.0.1:$(DEMO_PORT)/'
endif

# With SCADA_HOST (or SCADA_URL) the program is built for that server in
# build/; without, for the demo page served on loopback while the program runs,
# in build-demo/.
run: deps-build
	@$(MAKE) --no-print-directory run-configure
ifneq ($(strip $(SCADA_HOST)$(SCADA_URL)),)
	cmake --build --preset default -j $(JOBS)
	./build/tessmaren
else
	cmake --build --preset demo -j $(JOBS)
	bash demo/run-demo.sh $(DEMO_PORT) ./build-demo/tessmaren
endif

# The Windows tool chain's libraries (build-windows-deps/), built once.
windows-deps:
	@bash scripts/build-windows.sh --deps-only --tests

# Configures quietly (the output goes to build-logs/) and builds one test tree
# (or only the target given as a third argument).
define test_tree
	@echo "== building $(if $(3),$(3) of )the test tree build-$(1) ($(2))"
	@mkdir -p build-logs
	@cmake --preset $(1) >build-logs/configure-$(1).log 2>&1 || { cat build-logs/configure-$(1).log; exit 1; }
	cmake --build --preset $(1) -j $(JOBS)$(if $(3), --target $(3))
endef

build-test: deps-test
	$(call test_tree,test,unit tests and the program under ASan+UBSan)

build-e2e: deps-test
	$(call test_tree,e2e,the program the end-to-end tests run)

build-fuzz: deps-test
	$(call test_tree,fuzz,the fuzz target)

test: deps-test windows-deps build-e2e build-fuzz build-test
	@echo "== running the tests (the Windows build and the Debian package are built as tests too)"
	ctest --preset test -j 1

# The inner loop, a few minutes: the sources' format, the layer check's own
# tests, the unit tests (build-test/, without the program under the
# sanitizers; the build checks the layers) and the page scripts. Not a replacement for
# make test, which passes everything.
check:
	@bash scripts/install-deps.sh test
	@echo "== checking the format of the C and C++ sources (clang-format-14, .clang-format)"
	@bash scripts/check-format.sh
	@echo "== checking the layer check on its own small trees"
	@cd tests/build && python3 -m unittest -q test_layers
	$(call test_tree,test,unit tests,unit_tests)
	@echo "== running the unit tests and the page-script tests"
	build-test/tests/unit_tests --gtest_brief=1
	node --test tests/js/

# Each layer's includes, folder by folder, against the rules in src/layers.txt
# (the build checks the same before it compiles anything).
layers:
	@python3 scripts/check-layers.py --list

format:
	@bash scripts/install-deps.sh test
	bash scripts/check-format.sh --fix

# The Windows program, cross-built with mingw-w64: build-windows/tessmaren.exe
windows:
	@SCADA_HOST='$(SCADA_HOST)' SCADA_URL='$(SCADA_URL)' bash scripts/build-windows.sh

# The Windows installer: build-windows/tessmaren-<version>-x64.msi
windows-installer:
	@SCADA_HOST='$(SCADA_HOST)' SCADA_URL='$(SCADA_URL)' bash scripts/build-msi.sh

# The Debian package: build-package/tessmaren_<version>_<arch>.deb
package:
	@bash scripts/install-deps.sh build package
	@SCADA_HOST='$(SCADA_HOST)' SCADA_URL='$(SCADA_URL)' JOBS='$(JOBS)' bash scripts/build-deb.sh

# Benchmarks side by side; results in bench/results/latest.md
bench:
	bash bench/run.sh

clean:
	rm -rf build build-demo build-test build-e2e build-fuzz build-release build-package build-windows \
	       build-windows-deps build-logs
