# make run: install what is missing, build, start the desktop app.
# make test: install what is missing, build, run every test.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all setup configure build test test-native test-ui test-peers run bench clean

all: build

setup:
	@bash scripts/setup

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@if [ -f ui/package.json ]; then npm --prefix ui run --silent build; fi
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

bench: build
	@bash bench/run $(BUILD)

clean:
	rm -rf $(BUILD)
