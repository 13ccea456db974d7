# Wrapper over CMake: `make run` builds and starts the program, `make test` runs every test.
BUILD      ?= build
ASAN_BUILD ?= build-asan
GENERATOR  := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX     ?= /usr/local

VERSION    := $(shell sed -n '/^project/s/.*VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# make deb builds the Debian package here, from a copy of the sources.
DEB_DIR    ?= $(BUILD)/deb
SECONDS    ?= 600
ROUNDS     ?= 10
# make run keeps its settings, catalogue and printed output here, not in the sources.
RUN_DIR    ?= $(BUILD)/run

.PHONY: all setup build run test test-fast test-asan bench soak soak-ui kills fuzz clean install deb

all: build

setup:
	@scripts/setup.sh

$(BUILD)/CMakeCache.txt: | setup
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIV_WERROR=ON

$(ASAN_BUILD)/CMakeCache.txt: | setup
	cmake -S . -B $(ASAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DKIV_SANITIZE=ON -DKIV_WERROR=ON

build: setup $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)
	@# The benchmarks are compiled with every build, so that they keep up with the code.
	cmake --build $(BUILD) -j $(JOBS) --target benches

run: setup $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target diskkiv
	@mkdir -p $(RUN_DIR)
	@echo "make run: starting in $(abspath $(RUN_DIR)) (kivcf.ini, the catalogue and kivprn.prn stay there)"
	cd $(RUN_DIR) && $(abspath $(BUILD))/diskkiv

test-fast: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: setup $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  ctest --output-on-failure -j $(JOBS) -LE "terminal|package"

test: test-fast test-asan

bench: build
	cmake --build $(BUILD) -j $(JOBS) --target benches
	@# Every benchmark of bench/, one after another, each printing its own table.
	@for b in $(BUILD)/bench/kiv_*bench*; do echo "== $$b"; ./$$b || exit 1; done

soak: build
	cmake --build $(BUILD) -j $(JOBS) --target kiv_soak
	./$(BUILD)/tests/engine/kiv_soak

# Random keys through the whole program for SECONDS; SEED=X repeats a run.
soak-ui: build
	./$(BUILD)/tests/whole/kiv_soak_ui --seconds $(SECONDS) $(if $(SEED),--seed $(SEED))

# Kill rounds during the long steps, in tmux.
kills: build
	bash tests/whole/kills_e2e.sh $(BUILD)/diskkiv $(BUILD)/tools/kivdb $(ROUNDS)

fuzz:
	@scripts/setup.sh fuzz
	cmake -S . -B build-fuzz $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DKIV_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS) --target kiv_fuzz
	@# New inputs go to the scratch corpus; the committed one is only read.
	mkdir -p build-fuzz/corpus
	./build-fuzz/tests/engine/kiv_fuzz -max_total_time=$${FUZZ_SECONDS:-60} build-fuzz/corpus tests/engine/fuzz_corpus
	cmake --build build-fuzz -j $(JOBS) --target kiv_image_fuzz
	mkdir -p build-fuzz/image_corpus
	./build-fuzz/tests/platform/kiv_image_fuzz -max_total_time=$${FUZZ_SECONDS:-60} build-fuzz/image_corpus tests/platform/image_corpus

# DESTDIR, when set, is put before PREFIX (a staging directory for packages).
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# diskkiv_<version>_<arch>.deb with dpkg-buildpackage, then lintian, which
# must find no error. The sources are copied first, so that the build's own
# files stay out of the tree.
deb:
	@scripts/setup.sh deb
	rm -rf $(DEB_DIR) && mkdir -p $(DEB_DIR)/diskkiv-$(VERSION)
	tar -cf - --exclude=./.git --exclude='./build*' --exclude=./$(BUILD) . | tar -xf - -C $(DEB_DIR)/diskkiv-$(VERSION)
	cd $(DEB_DIR)/diskkiv-$(VERSION) && dpkg-buildpackage -us -uc -b -j$(JOBS)
	lintian --fail-on error $(DEB_DIR)/diskkiv_$(VERSION)_*.deb
	@echo "make deb: $$(ls $(abspath $(DEB_DIR))/diskkiv_$(VERSION)_*.deb)"

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz
