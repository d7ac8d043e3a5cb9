# Thalwick: `make run` builds and runs the program, `make test` builds every
# tree and runs every test and fuzz target. Both install missing Debian
# packages first when run as root.

PACKAGES := cmake ninja-build g++ clang libclang-rt-14-dev pkg-config \
            libgtest-dev libbenchmark-dev libsdl2-dev \
            xvfb xdotool x11-apps imagemagick
JOBS     ?= $(shell nproc)
FUZZ_SECONDS ?= 10

RELEASE := build/release
SANITIZE := build/sanitize
FUZZ := build/fuzz
# The game's directory: the program beside the data set it reads.
GAME_DIR := $(RELEASE)/game

.PHONY: run test deps release sanitize fuzz fuzz-run bench bench-run clean window-test demo

# The game in a window, started in its own directory. The data set is
# written again only when the generator changed.
run: release $(GAME_DIR)/.data
	cp $(RELEASE)/tools/thalwick $(GAME_DIR)/thalwick
	cd $(GAME_DIR) && ./thalwick

$(GAME_DIR)/.data: $(RELEASE)/tools/datagen
	./$(RELEASE)/tools/datagen $(GAME_DIR)
	touch $@

# The library's demonstration.
demo: release
	./$(RELEASE)/tools/ztdemo

# The program through the SDL back-end in a virtual X server.
window-test: release
	sh tests/window/window_test.sh $(RELEASE)

test: release sanitize fuzz
	ctest --test-dir $(RELEASE) --output-on-failure -j $(JOBS)
	ctest --test-dir $(SANITIZE) --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory bench-run
	$(MAKE) --no-print-directory window-test
	$(MAKE) --no-print-directory fuzz-run

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "missing packages; run: sudo apt-get install -y$$missing"; exit 1; \
	  fi; \
	fi

release: deps
	cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(RELEASE) -j $(JOBS)

sanitize: deps
	cmake -S . -B $(SANITIZE) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTHALWICK_SANITIZE=ON >/dev/null
	cmake --build $(SANITIZE) -j $(JOBS)

# The fuzz tree needs clang; without it the targets are skipped.
fuzz: deps
	@if command -v clang++ >/dev/null; then \
	  cmake -S . -B $(FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTHALWICK_FUZZ=ON >/dev/null && \
	  cmake --build $(FUZZ) -j $(JOBS); \
	else echo "clang++ not found: fuzz targets skipped"; fi

# Each target first writes its seed corpus with our own writers
# (THALWICK_FUZZ_SEEDS), then runs for a bounded time on it.
fuzz-run:
	@set -e; for f in $(FUZZ)/fuzz_*; do \
	  [ -x "$$f" ] || continue; \
	  name=$$(basename $$f); corpus=$(CURDIR)/$(FUZZ)/corpus/$$name; \
	  rm -rf $$corpus; mkdir -p $$corpus; \
	  THALWICK_FUZZ_SEEDS=$$corpus $$f >/dev/null 2>&1; \
	  echo "fuzz: $$name ($$(ls $$corpus | wc -l) seeds, $(FUZZ_SECONDS)s)"; \
	  $$f -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
	      -print_final_stats=0 $$corpus > $(FUZZ)/$$name.log 2>&1 \
	    || { tail -n 40 $(FUZZ)/$$name.log; exit 1; }; \
	done

bench: release
	@for b in $(RELEASE)/bench/bench_*; do [ -x "$$b" ] && $$b; done

# Every benchmark once, briefly: one that crashes, exits non-zero or reports
# an error of its own (a round whose result changed, a failed check) fails.
bench-run:
	@set -e; for b in $(RELEASE)/bench/bench_*; do \
	  [ -x "$$b" ] || continue; \
	  out=$(RELEASE)/bench/$$(basename $$b).json; \
	  $$b --benchmark_min_time=0.01 --benchmark_out=$$out --benchmark_out_format=json > $$out.log 2>&1 \
	    || { tail -n 20 $$out.log; echo "bench: $$(basename $$b) failed"; exit 1; }; \
	  if grep -q '"error_occurred": true' $$out; then \
	    grep -B2 -A2 '"error_message"' $$out; echo "bench: $$(basename $$b) reported an error"; exit 1; fi; \
	done; echo "bench: every benchmark ran to its end"

clean:
	rm -rf build
