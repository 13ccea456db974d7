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

.PHONY: all setup build run test test-fast test-asan bench soak soak-ui kills crashsim fuzz clean install deb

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

# Kill rounds during the long steps, in tmux: ROUNDS times nine of the
# program and four of kivcat. They run copies of the binaries, so that a
# build meanwhile cannot change what is being killed.
kills: build
	@bin=$$(mktemp -d /tmp/kivkillsXXXXXX) && cp $(BUILD)/diskkiv $(BUILD)/tools/kivdb $(BUILD)/tools/kivcat $$bin/ && \
	  bash tests/whole/kills_e2e.sh $$bin/diskkiv $$bin/kivdb $(ROUNDS); rc=$$?; rm -rf $$bin; exit $$rc

# The crash simulator at every crash point of the real workloads (ctest
# tries a sample of them), the runs side by side.
crashsim: build
	cd $(BUILD) && KIV_CRASH_EVERY=1 ctest -R '^CrashWorkloads' -j $(JOBS) --timeout 36000 -V > crashsim.log 2>&1; \
	  rc=$$?; grep -E 'crash points|tests passed|tests failed|Failure|after change' crashsim.log; \
	  echo "make crashsim: the whole output is in $(abspath $(BUILD))/crashsim.log"; exit $$rc

fuzz:
	@scripts/setup.sh fuzz
	cmake -S . -B build-fuzz $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DKIV_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS) --target kiv_fuzz kiv_image_fuzz kiv_imd_fuzz kiv_dsk_fuzz \
	  kiv_archive_fuzz kiv_iso_fuzz
	@# New inputs go to scratch corpora and findings to build-fuzz/; the committed corpora are only read.
	mkdir -p build-fuzz/corpus
	./build-fuzz/tests/engine/kiv_fuzz -max_total_time=$${FUZZ_SECONDS:-60} -artifact_prefix=build-fuzz/ \
	  build-fuzz/corpus tests/engine/fuzz_corpus
	@for kind in image imd dsk archive iso; do \
	  echo "== kiv_$${kind}_fuzz"; mkdir -p build-fuzz/$${kind}_corpus; \
	  ./build-fuzz/tests/platform/kiv_$${kind}_fuzz -max_total_time=$${FUZZ_SECONDS:-60} -max_len=131072 \
	    -artifact_prefix=build-fuzz/$${kind}- build-fuzz/$${kind}_corpus tests/platform/$${kind}_corpus || exit 1; \
	done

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
