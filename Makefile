# The README's commands. Everything goes through one CMake build directory.

BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)
ARTEFACTS = $(BUILD_DIR)/VantorelTilt_artefacts/$(BUILD_TYPE)
# `make install` puts everything in the layout distributions use under PREFIX
# (lib/lv2, lib/vst3, bin, share/man, share/applications, share/icons), below
# DESTDIR when that is given. Without PREFIX it installs for you alone: the
# programs, manual page and desktop entry under ~/.local, the plug-ins in
# ~/.lv2 and ~/.vst3, where hosts look for one user's plug-ins.
ifeq ($(origin PREFIX),undefined)
INSTALL_PREFIX = $(HOME)/.local
LV2_DIR ?= $(HOME)/.lv2
VST3_DIR ?= $(HOME)/.vst3
# The Python module where Debian's python3 looks for one user's modules.
PYTHON_DIR ?= $(shell /usr/bin/python3 -m site --user-site 2>/dev/null)
else
INSTALL_PREFIX = $(abspath $(PREFIX))
LV2_DIR ?= lib/lv2
VST3_DIR ?= lib/vst3
# Empty: where the prefix's python3 looks (lib/python3/dist-packages under /usr).
PYTHON_DIR ?=
endif
PREFIX_BIN = $(INSTALL_PREFIX)/bin
in_prefix = $(if $(filter /%,$(1)),$(1),$(INSTALL_PREFIX)/$(1))
DEMO_DIR = $(BUILD_DIR)/demo

PLUGIN_TARGETS = VantorelTilt_VST3 VantorelTilt_LV2 VantorelTilt_Standalone vantorel-tilt vantorel-tilt-demo vantorel_tilt_python

# Build folders are made for Ninja: a target's compiles start as soon as what
# they include exists, where Make's wait until every library the target links
# is built, which on two cores cost `make demo` half a minute. A folder keeps
# the generator it was made with (CMake reads this only for a new one).
NEW_FOLDER = CMAKE_GENERATOR=Ninja

# The product's identity, as configuring the build wrote it from the block at
# the top of CMakeLists.txt: recipes read it from there, after configure.
IDENTITY = $(BUILD_DIR)/identity.env
identity = $$(. "$(IDENTITY)" && echo "$$VANTOREL_$(1)")

.PHONY: all deps deps-build configure build test test-sanitizers test-portable test-install demo install uninstall deb bench fuzz fuzz-build fuzz-merge clean

all: build

# Two sets of packages (scripts/install-deps.sh): what building, installing
# and the demo need, and what the tests and packaging add.
deps-build:
	@./scripts/install-deps.sh build

deps:
	@./scripts/install-deps.sh build test

# The tests and benchmarks are switched on here and off for `make install`
# (and so `make demo`), which must not need their packages; one build folder
# serves both, and switching regenerates it without recompiling anything.
configure: deps
	$(NEW_FOLDER) cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DVANTOREL_BUILD_TESTS=ON -DVANTOREL_BUILD_BENCHMARKS=ON

build: configure
	cmake --build $(BUILD_DIR) -j$(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j$(JOBS)

# The core tests and the fuzzing corpus under AddressSanitizer +
# UndefinedBehaviorSanitizer, and the threading test under ThreadSanitizer.
# CI runs these after `make test`.
SANITIZER_FLAGS = -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOREL_BUILD_PLUGIN=OFF -DVANTOREL_BUILD_BENCHMARKS=OFF
test-sanitizers: deps
	$(NEW_FOLDER) cmake -S . -B build-asan $(SANITIZER_FLAGS) -DVANTOREL_SANITIZE=address,undefined
	cmake --build build-asan -j$(JOBS) --target vantorel_unit_tests $(addprefix fuzz_,$(FUZZ_TARGETS))
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		build-asan/tests/vantorel_unit_tests --gtest_brief=1
	for t in $(FUZZ_TARGETS); do \
		ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
			LSAN_OPTIONS=suppressions=$(CURDIR)/tests/fuzz/lsan.supp build-asan/tests/fuzz/fuzz_$$t \
			tests/data/fuzz-cases/$$t tests/data/fuzz/$$t || exit 1; \
	done
	$(NEW_FOLDER) cmake -S . -B build-tsan $(SANITIZER_FLAGS) -DVANTOREL_SANITIZE=thread
	cmake --build build-tsan -j$(JOBS) --target vantorel_unit_tests
	TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/vantorel_unit_tests --gtest_filter='Concurrency*'

# The filters' portable form, the one every CPU without SSE2 runs, built and
# tested on this machine: the unit tests (design, bit-exactness, real-time
# behaviour) and the allocation test. CI runs it after `make test`.
PORTABLE_FLAGS = -DCMAKE_BUILD_TYPE=Release -DVANTOREL_BUILD_PLUGIN=OFF -DVANTOREL_BUILD_BENCHMARKS=OFF -DVANTOREL_PORTABLE_DSP=ON
test-portable: deps
	$(NEW_FOLDER) cmake -S . -B build-portable $(PORTABLE_FLAGS)
	cmake --build build-portable -j$(JOBS) --target vantorel_unit_tests vantorel_allocation_tests
	build-portable/tests/vantorel_unit_tests --gtest_brief=1
	build-portable/tests/vantorel_allocation_tests --gtest_brief=1

install: deps-build
	$(NEW_FOLDER) cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DVANTOREL_BUILD_TESTS=OFF -DVANTOREL_BUILD_BENCHMARKS=OFF \
		-DCMAKE_INSTALL_PREFIX="$(INSTALL_PREFIX)" \
		-DVANTOREL_INSTALL_LV2DIR="$(LV2_DIR)" -DVANTOREL_INSTALL_VST3DIR="$(VST3_DIR)" \
		-DVANTOREL_INSTALL_PYTHONDIR="$(PYTHON_DIR)"
	cmake --build $(BUILD_DIR) -j$(JOBS) --target $(PLUGIN_TARGETS) vantorel-tilt-manpage
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR)

# Removes exactly the files the last `make install` from this build wrote
# (CMake lists them in install_manifest.txt), then the bundle folders they
# leave empty. Give it the DESTDIR the install had.
uninstall:
	DESTDIR="$(DESTDIR)" scripts/uninstall.sh "$(BUILD_DIR)/install_manifest.txt"

# `make install` into scratch folders in both layouts, each followed by
# `make uninstall`, checked file by file. CI runs it after `make test`.
test-install: build
	tests/check-install.sh "$(BUILD_DIR)" "$(call identity,LV2_URI)"

# The Debian package, built by Debian's own tooling (dpkg-buildpackage with
# debhelper, from debian/) in a copy of the tree under build-deb, then
# checked: lintian, the layout, and the unpacked plug-ins and tool at work
# (tests/check-deb.sh). The package lands in build-deb/.
DEB_DIR = build-deb
deb: configure
	@[ "$$(dpkg-parsechangelog -S Version)" = "$(call identity,VERSION)" ] || \
		{ echo "debian/changelog is at $$(dpkg-parsechangelog -S Version), the build at $(call identity,VERSION): add a changelog entry"; exit 1; }
	rm -rf $(DEB_DIR) && mkdir -p $(DEB_DIR)/src
	tar -cf - --exclude='./build*' --exclude=./.git --exclude=./.deps --exclude='./obj-*' . | tar -xf - -C $(DEB_DIR)/src
	cd $(DEB_DIR)/src && DEB_BUILD_OPTIONS="parallel=$(JOBS) noautodbgsym" dpkg-buildpackage -b -us -uc
	cmake --build $(BUILD_DIR) -j$(JOBS) --target vantorel_host_tests vantorel-tilt-demo
	tests/check-deb.sh "$(DEB_DIR)/vantorel-tilt_$(call identity,VERSION)_$$(dpkg --print-architecture).deb" \
		"$(call identity,VERSION)" $(BUILD_DIR)/tests/vantorel_host_tests $(BUILD_DIR)/tools/vantorel-tilt-demo \
		"$(call identity,LV2_URI)"

demo: install
	mkdir -p "$(DEMO_DIR)"
	"$(BUILD_DIR)/tools/vantorel-tilt-demo" music "$(DEMO_DIR)/demo.wav"
	"$(PREFIX_BIN)/vantorel-tilt" -y "$(DEMO_DIR)/demo.wav" "$(DEMO_DIR)/demo-bright.wav" --amount-percent 15 --center-hz 1000
	"$(PREFIX_BIN)/vantorel-tilt" -y "$(DEMO_DIR)/demo.wav" "$(DEMO_DIR)/demo-dark.wav" --amount-percent -15 --center-hz 1000
	"$(PREFIX_BIN)/vantorel-tilt" -y --amount-percent 15 --center-hz 1000 --print-response --plot "$(DEMO_DIR)/response.png"
	"$(BUILD_DIR)/tools/vantorel-tilt-demo" generate "$(DEMO_DIR)/tones.wav"
	"$(PREFIX_BIN)/vantorel-tilt" -y "$(DEMO_DIR)/tones.wav" "$(DEMO_DIR)/tones-tilted.wav" --amount-percent 20 --center-hz 300
	@echo
	@echo "Measured on tones at 100 Hz, 1 kHz and 10 kHz, tilted +20 % around 300 Hz (Classic):"
	@"$(BUILD_DIR)/tools/vantorel-tilt-demo" compare "$(DEMO_DIR)/tones.wav" "$(DEMO_DIR)/tones-tilted.wav"
	@echo
	@echo "Input (2 s noise, then a chord):      $(abspath $(DEMO_DIR)/demo.wav)"
	@echo "Tilted +15 % around 1 kHz (Classic):  $(abspath $(DEMO_DIR)/demo-bright.wav)"
	@echo "Tilted -15 % around 1 kHz (Classic):  $(abspath $(DEMO_DIR)/demo-dark.wav)"
	@echo "Response plot, both algorithms:       $(abspath $(DEMO_DIR)/response.png)"
	@echo "Tones, and tilted +20 % around 300 Hz: $(abspath $(DEMO_DIR)/tones.wav), $(abspath $(DEMO_DIR)/tones-tilted.wav)"
	@echo "Plug-ins: $(call in_prefix,$(VST3_DIR))/VantorelTilt.vst3, $(call in_prefix,$(LV2_DIR))/VantorelTilt.lv2"
	@echo "Tools:    $(PREFIX_BIN)/vantorel-tilt, $(PREFIX_BIN)/vantorel-tilt-standalone"
	@cd / && /usr/bin/python3 -c 'import vantorel_tilt, os; print("Python:   import vantorel_tilt (" + os.path.dirname(vantorel_tilt.__file__) + ")")'
	@# A fresh Debian account (root's in particular) often lacks ~/.local/bin on PATH.
	@case ":$$PATH:" in *":$(PREFIX_BIN):"*) ;; *) \
		echo; \
		echo "$(PREFIX_BIN) is not on your PATH, so 'vantorel-tilt' is not found by name yet."; \
		echo "Add it for new shells with:"; \
		echo "  echo 'export PATH=\"$(PREFIX_BIN):\$$PATH\"' >> ~/.profile"; \
		echo "and for this one with:"; \
		echo "  export PATH=\"$(PREFIX_BIN):\$$PATH\""; \
	esac

# Coverage-guided fuzzing with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer, each target for FUZZ_SECONDS (or FUZZ_RUNS
# executions), FUZZ_PARALLEL at a time. `make test` replays the kept corpus
# (tests/data/fuzz) in the plain and sanitizer builds.
FUZZ_SECONDS ?= 60
FUZZ_RUNS ?= -1
FUZZ_PARALLEL ?= 1
FUZZ_TARGETS = state_block state_text programs options audio_read
FUZZ_FLAGS = -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOREL_BUILD_PLUGIN=OFF -DVANTOREL_BUILD_BENCHMARKS=OFF \
	-DVANTOREL_FUZZ=ON -DVANTOREL_SANITIZE=address,undefined
fuzz-build: deps
	$(NEW_FOLDER) CC=clang CXX=clang++ cmake -S . -B build-fuzz $(FUZZ_FLAGS)
	cmake --build build-fuzz -j$(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))

fuzz: fuzz-build
	FUZZ_RUNS=$(FUZZ_RUNS) FUZZ_PARALLEL=$(FUZZ_PARALLEL) scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# Folds the inputs found by `make fuzz` into the kept corpus, minimized. The
# hand-kept cases (tests/data/fuzz-cases: seeds and every finding) stay as they are.
fuzz-merge: fuzz-build
	for t in $(FUZZ_TARGETS); do \
		rm -rf build-fuzz/merged-$$t && mkdir -p build-fuzz/merged-$$t build-fuzz/fuzz-corpus/$$t && \
		mkdir -p tests/data/fuzz/$$t && \
		LSAN_OPTIONS=suppressions=$(CURDIR)/tests/fuzz/lsan.supp build-fuzz/tests/fuzz/fuzz_$$t -merge=1 build-fuzz/merged-$$t \
			tests/data/fuzz-cases/$$t tests/data/fuzz/$$t build-fuzz/fuzz-corpus/$$t && \
		rm -rf tests/data/fuzz/$$t && mv build-fuzz/merged-$$t tests/data/fuzz/$$t || exit 1; \
	done

bench: configure
	cmake --build $(BUILD_DIR) -j$(JOBS) --target vantorel_bench vantorel_editor_bench
	"$(BUILD_DIR)/bench/vantorel_bench"
	"$(BUILD_DIR)/bench/vantorel_editor_bench"

clean:
	rm -rf $(BUILD_DIR) build-asan build-tsan build-fuzz build-portable $(DEB_DIR)
