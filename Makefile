# Entry points for people and CI. Every target installs what is missing first.
#   make run     build the release client and run it in a sandbox, served by the peer program, until Ctrl+C
#   make test    build the dev preset (ASan+UBSan) and run every suite with ctest
#   make whole-programs  build the dev preset and run every test program whole, in order and shuffled
#   make bench   build the release preset, run every benchmark, print the ratio summary
#   make fuzz    build the libFuzzer targets with clang-14
#   make format  reformat the sources with clang-format

JOBS ?= $(shell nproc)
export CCACHE_DIR ?= $(HOME)/.cache/ccache
export CCACHE_SLOPPINESS ?= pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_MAXSIZE ?= 15G
# Paths relative to the checkout, so a fresh clone elsewhere reuses the cache.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1
SOURCES = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null)

.PHONY: run test whole-programs bench fuzz format format-check setup

setup:
	@sh scripts/setup

build/dev/build.ninja: CMakePresets.json
	cmake --preset dev >/dev/null

build/release/build.ninja: CMakePresets.json
	cmake --preset release >/dev/null

build/fuzz/build.ninja: CMakePresets.json
	cmake --preset fuzz >/dev/null

# The client runs in a sandbox: every machine location (program folder, documents,
# registry) lies under RUN_ROOT, so a run never touches the real home. The peer
# program serves it on loopback (file servers on 127.0.0.2 to .4, authentication on .5,
# game on .6, all on RUN_PORT) and prepares the sandbox: its hosts table answers the
# servers' names with those addresses, in exclusive mode, and the client counts as
# installed there. The client runs its start-up update against the file servers (which
# serve the login-client library too), then shows the login screen; the peer prints the
# account to log in with (its authentication side keeps it, with two characters), and
# its output (the first message of each kind the client sends) shows beside the
# client's. Ctrl+C ends both cleanly; the recipe's shell ignores the interrupt so that
# it can report their exit codes. Without a desktop nothing can be typed: a login given
# on the command line goes in at once, say
#   make run ARGS="-email demo@tolhaven.example -password demo -character Aldric"
# and Qv.log then lists the characters the select screen shows.
RUN_ROOT ?= $(CURDIR)/build/release/sandbox
RUN_ARGS ?= -log
RUN_PORT ?= 6112

run: setup build/release/build.ninja
	cmake --build build/release --target Qv.exe QvPeer -j $(JOBS)
	@mkdir -p "$(RUN_ROOT)"
	@echo "QV_ROOT=$(RUN_ROOT): the log is $(RUN_ROOT)/Qv.log, the peer's record $(RUN_ROOT)/QvPeer.txt"
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then echo "Windows open on the desktop"; \
	else echo "No DISPLAY: the client runs headless"; fi
	@trap '' INT; out="$(RUN_ROOT)/QvPeer.out"; rm -f "$$out"; \
	./build/release/QvPeer $(RUN_PORT) "$(RUN_ROOT)/QvPeer.txt" "$(RUN_ROOT)" >"$$out" 2>&1 & peer=$$!; \
	for i in $$(seq 100); do grep -q "record in" "$$out" 2>/dev/null && break; \
	  kill -0 $$peer 2>/dev/null || break; sleep 0.1; done; \
	tail -n +1 -f --pid=$$peer "$$out" & \
	grep -q "record in" "$$out" || { kill $$peer 2>/dev/null; echo "QvPeer did not start"; exit 1; }; \
	sleep 0.2; echo "Next: the update window fetches the content, then the login screen. Log in with the"; \
	echo "account QvPeer printed: the character select lists its two characters; Play takes one"; \
	echo "through its map's loading screen into the world, Create opens character creation."; \
	echo "Ctrl+C here quits both."; \
	QV_ROOT="$(RUN_ROOT)" ./build/release/Qv.exe $(RUN_ARGS) $(ARGS); code=$$?; \
	kill -INT $$peer 2>/dev/null; wait $$peer; peercode=$$?; \
	echo "Qv.exe exited with code $$code, QvPeer with code $$peercode"; \
	[ $$code -ne 0 ] && exit $$code; exit $$peercode

test: setup build/dev/build.ninja
	cmake --build build/dev -j $(JOBS)
	cd build/dev && ctest -j $(JOBS) --output-on-failure --timeout 600

# ctest runs a suite per process; this runs each program's suites together, in file
# order and shuffled with three seeds, so that a suite leaning on another's leftovers fails.
whole-programs: setup build/dev/build.ninja
	cmake --build build/dev -j $(JOBS)
	JOBS=$(JOBS) scripts/whole-programs

# Each program runs BENCH_REPS times and reports the median; every ratio it prints
# (throughput ours / reference, above 1 is faster) also lands in BENCH_SUMMARY, which
# is printed at the end as one table beside the goals. A failing program does not
# stop the others; the target fails at the end.
BENCH_REPS ?= 5
BENCH_SUMMARY ?= $(CURDIR)/build/release/bench-summary.tsv

# Configured again each time: the benchmarks' references that setup has just installed
# must be found even where `make run` configured the release tree without them.
bench:
	@sh scripts/setup bench
	cmake --preset release >/dev/null
	cmake --build build/release --target bench_all -j $(JOBS)
	@rm -f "$(BENCH_SUMMARY)"; status=0; failed=""; \
	for b in build/release/Bench_*; do echo "== $$b"; \
	  BENCH_SUMMARY="$(BENCH_SUMMARY)" $$b --benchmark_repetitions=$(BENCH_REPS) \
	    --benchmark_report_aggregates_only=true || { echo "$$b failed"; failed="$$failed $${b##*/}"; status=1; }; \
	done; \
	echo; echo "== summary: median ratios, throughput ours / reference (above 1: ours is faster)"; \
	awk -F'\t' 'BEGIN { printf "%-24s %-36s %-20s %7s %6s\n", "program", "case", "reference", "ratio", "goal" } \
	  { mark = $$5 == "-" ? "" : ($$4 + 0 >= $$5 + 0 ? "met" : "below"); \
	    printf "%-24s %-36s %-20s %7s %6s %s\n", $$1, $$2, $$3, $$4, $$5, mark }' "$(BENCH_SUMMARY)" 2>/dev/null; \
	echo; echo "== idle client: Qv.exe headless (frames nobody sees: 15 a second), CPU and context switches from /proc"; \
	cmake --build build/release --target Qv.exe QvPeer -j $(JOBS) >/dev/null && scripts/idle-measure build/release/Qv.exe || { failed="$$failed idle-measure"; status=1; }; \
	echo; if [ -n "$$failed" ]; then echo "== failed:$$failed"; else echo "== every benchmark program passed"; fi; \
	exit $$status

fuzz:
	@sh scripts/setup fuzz
	$(MAKE) build/fuzz/build.ninja
	cmake --build build/fuzz -j $(JOBS)

# Fuzzes the TARGETS named (every target when none is) for SECONDS each, JOBS at a
# time, in scratch corpora outside the checkout; prints what each found and where the
# new small inputs worth committing are (scripts/fuzz-soak).
SECONDS ?= 180
.PHONY: fuzz-soak
fuzz-soak:
	JOBS=$(JOBS) scripts/fuzz-soak $(SECONDS) $(TARGETS)

format: setup
	clang-format -i $(SOURCES)

format-check: setup
	clang-format --dry-run --Werror $(SOURCES)
