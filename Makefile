# Entry points for people and CI. Every target installs what is missing first.
#   make run     build the release client and run it in a sandbox until Ctrl+C
#   make test    build the dev preset (ASan+UBSan) and run every suite with ctest
#   make bench   build the release preset and run every benchmark
#   make fuzz    build the libFuzzer targets with clang-14
#   make format  reformat the sources with clang-format

JOBS ?= $(shell nproc)
export CCACHE_DIR ?= $(HOME)/.cache/ccache
export CCACHE_SLOPPINESS ?= pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_MAXSIZE ?= 5G
# Paths relative to the checkout, so a fresh clone elsewhere reuses the cache.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1
SOURCES = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null)

.PHONY: run test bench fuzz format format-check setup

setup:
	@sh scripts/setup

build/dev/build.ninja: CMakePresets.json
	cmake --preset dev >/dev/null

build/release/build.ninja: CMakePresets.json
	cmake --preset release >/dev/null

build/fuzz/build.ninja: CMakePresets.json
	cmake --preset fuzz >/dev/null

# The client runs in a sandbox: every machine location (program folder, documents,
# registry) lies under RUN_ROOT, so a run never touches the real home. Ctrl+C quits
# it cleanly; the recipe's shell ignores the interrupt so that it can report the
# client's own exit code. The sandbox's hosts file maps the authentication server's
# name to a loopback address where nothing listens, in exclusive mode.
RUN_ROOT ?= $(CURDIR)/build/release/sandbox
RUN_ARGS ?= -log

run: setup build/release/build.ninja
	cmake --build build/release --target Qv.exe -j $(JOBS)
	@mkdir -p "$(RUN_ROOT)/Network"
	@printf '%s\n' '# The sandbox answers its own host names: nothing asks an outside resolver.' \
	  '#exclusive' '127.0.0.9 Auth1.tolhaven.example' > "$(RUN_ROOT)/Network/hosts"
	@echo "QV_ROOT=$(RUN_ROOT): the log is $(RUN_ROOT)/Qv.log"
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then echo "Windows open on the desktop"; \
	else echo "No DISPLAY: the client runs headless"; fi
	@trap '' INT; QV_ROOT="$(RUN_ROOT)" ./build/release/Qv.exe $(RUN_ARGS) $(ARGS); code=$$?; \
	echo "Qv.exe exited with code $$code"; exit $$code

test: setup build/dev/build.ninja
	cmake --build build/dev -j $(JOBS)
	cd build/dev && ctest -j $(JOBS) --output-on-failure --timeout 600

bench: setup build/release/build.ninja
	cmake --build build/release --target bench_all -j $(JOBS)
	@set -e; for b in build/release/Bench_*; do echo "== $$b"; $$b; done

fuzz:
	@sh scripts/setup fuzz
	$(MAKE) build/fuzz/build.ninja
	cmake --build build/fuzz -j $(JOBS)

format: setup
	clang-format -i $(SOURCES)

format-check: setup
	clang-format --dry-run --Werror $(SOURCES)
