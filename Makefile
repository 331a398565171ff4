# make run: install what is missing, build, start the desktop app.
# make test: install what is missing, build, run every test.
# make install: the program, its desktop entry, icons and metadata below PREFIX (and DESTDIR).
# make package: the Debian package build/quillmar_VERSION_ARCH.deb, after building and testing the tree.
# make demo: the interface with its demonstration backend, built and served for a browser.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all setup configure build test test-native test-ui test-peers run demo install package bench clean

all: build

setup:
	@bash scripts/setup

# Configured again only for new flags; the build itself reruns CMake when a CMakeLists.txt changes.
configure: setup
	@if [ ! -f $(BUILD)/build.ninja ] || [ "$$(cat $(BUILD)/make-flags 2>/dev/null)" != "$(CMAKE_FLAGS)" ]; then \
		cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null && echo "$(CMAKE_FLAGS)" > $(BUILD)/make-flags; fi

# The interface is built by the CMake build, only when its sources or lock file changed.
build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@$(MAKE) --no-print-directory test-native test-peers test-ui

test-native:
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-peers:
	@if [ -x tests/peers/run ]; then tests/peers/run $(BUILD); fi

test-ui:
	@if [ -f ui/package.json ]; then npm --prefix ui run --silent test && npm --prefix ui run --silent e2e; fi

run: build
	@exec $(BUILD)/shell/quillmar

demo: setup
	@npm --prefix ui run --silent demo

install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip

package: test
	@cmake --build $(BUILD) --target package

bench: build
	@bash bench/run $(BUILD)

clean:
	rm -rf $(BUILD)
