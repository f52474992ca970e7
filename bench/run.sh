#!/usr/bin/env bash
# make bench: installs what the benchmarks need, builds the program in release
# mode against the bench server's address and the floor program, runs every
# measurement and writes bench/results/latest.md and latest.json.
#   BENCH_PORT  the bench server's loopback port (default 18480)
#   BENCH_ARGS  extra options for bench/bench.py (see bench/bench.py --help)
set -euo pipefail
cd "$(dirname "$0")/.."

port="${BENCH_PORT:-18480}"
url="http://127.0.0.1:${port}/"
jobs="$(nproc)"

bash scripts/install-deps.sh bench
cmake --preset release -DTESSMAREN_SCADA_URL="$url"
cmake --build --preset release -j "$jobs"
cmake -S bench/floor -B build-release/floor -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build-release/floor -j "$jobs"

# BENCH_ARGS is split as the shell splits words, quotes kept: an option's
# value may hold spaces ('--hmi-variant always=--hw-accel=always --cache-model=...').
bench_args=()
eval "bench_args=(${BENCH_ARGS:-})"
# Debian's python3: the desktop harness needs its python3-gi and python3-xlib.
/usr/bin/python3 bench/bench.py --tessmaren build-release/tessmaren \
  --floor build-release/floor/floor --url "$url" --out bench/results \
  --redirect-page build-release/generated/fallback/index.html "${bench_args[@]}"

# The soak run: ten minutes of mixed page calls and close/open cycles
# (SOAK_MINUTES changes the length); every call must be answered.
/usr/bin/python3 bench/soak.py --bin build-release/tessmaren --url "$url" \
  --minutes "${SOAK_MINUTES:-10}" --out bench/results
