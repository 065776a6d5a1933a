# The two commands: `make run` and `make test`. Both install what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all setup configure build run test format bench test-sanitizers fuzz screenshots install package clean

all: build

setup:
	@scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run.sh $(BUILD)

test: build
	@scripts/format.sh --check
	@scripts/run-tests.sh $(BUILD)

# Applies .clang-format to every C++ file; make test fails when a file differs.
format:
	@scripts/format.sh

# Every benchmark program (bench/bench_*.cpp, bench/*/), or only those named in BENCHES, e.g.
# make bench BENCHES="bench_footage bench_idle".
BENCHES ?=
bench: build
	@for b in $(BUILD)/bench/bench_* $(BUILD)/bench/*/bench_*; do \
		if [ -f "$$b" ] && [ -x "$$b" ] && { [ -z "$(BENCHES)" ] || echo " $(BENCHES) " | grep -q " $$(basename $$b) "; }; then \
			echo "== $$(basename $$b)"; "$$b" || exit 1; fi; done

# Every test again under AddressSanitizer + UndefinedBehaviorSanitizer, and the threaded tests
# under ThreadSanitizer, in their own build folders.
test-sanitizers: setup
	@scripts/test-sanitizers.sh

# Each libFuzzer target for a bounded time (FUZZ_SECONDS, default 60) on its kept corpus.
fuzz: setup
	@scripts/fuzz.sh $(FUZZ_SECONDS)

# Pictures of the windows and the ring for review: $(BUILD)/screenshots/*.png.
screenshots: build
	@scripts/screenshots.sh $(BUILD) $(BUILD)/screenshots

# Installs the application, its models, launcher entry and icon: make install PREFIX=/usr/local
PREFIX ?= /usr/local
install: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@cmake --install $(BUILD)

# The Debian package of the Release build: $(BUILD)/varrelin_<version>_<arch>.deb
package: build
	@cd $(BUILD) && cpack -G DEB
	@ls $(BUILD)/varrelin_*.deb

clean:
	rm -rf $(BUILD)
