#!/usr/bin/env bash
# The two whole-program measurements of the monthly export.
#
#  max    the largest window, 4320 by 2160 positions holding 200,000 cells.
#         rangeasc as a process against `dd bs=1M` writing the same bytes (a
#         finished rangeasc run joined into one file), in the same run, median
#         of RUNS; peak resident memory from /usr/bin/time -v.
#         The export loop always covers the twelve months of a year, so one
#         run writes 12 grids of this size; per-grid figures are the run's / 12.
#  dense  a regional window of 500 by 400 where every position is a cell, 12
#         grids: time per grid, and the share of the process's CPU time spent
#         in the row writer and its real-item kernel (perf, inclusive samples; callgrind's
#         inclusive instruction count when perf is not usable).
#
# Usage: bench/whole_run.sh            (RUNS=5 BUILD=build WORK=$BUILD/bench-work)
# Outputs are removed and `sync` runs before every timed run; neither is timed.
set -euo pipefail

cd "$(dirname "$0")/.."
RUNS=${RUNS:-5}
BUILD=${BUILD:-build}
WORK=${WORK:-$BUILD/bench-work}
FORMAT_SYMBOL=${FORMAT_SYMBOL:-textio::write_row_fields}

need() { command -v "$1" >/dev/null || { echo "whole_run.sh needs $1 (apt-get install $2)" >&2; exit 1; }; }
need /usr/bin/time time
need /usr/bin/python3 python3

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j 2 --target rangeasc make_sample >/dev/null
RANGEASC=$BUILD/rangeasc

# median <seconds...>
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# A prepare step for one output directory: emptied, and the page cache written back.
prepare_script() {
  local script=$WORK/prepare_$1.sh
  printf 'rm -rf %q && mkdir -p %q && sync\n' "$2" "$2" >"$script"
  echo "$script"
}

# time_median <label> <prepare script> <command...>: median wall seconds of RUNS runs.
time_median() {
  local label=$1 prepare=$2 json
  shift 2
  if command -v hyperfine >/dev/null; then
    json=$WORK/$label.json
    hyperfine -N --style none --runs "$RUNS" --prepare "bash $prepare" --export-json "$json" -- "$(printf '%q ' "$@")" >/dev/null
    /usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["results"][0]["median"])' "$json"
  else
    local samples=() start end
    for _ in $(seq "$RUNS"); do
      bash "$prepare"
      start=$(date +%s.%N)
      "$@" >/dev/null
      end=$(date +%s.%N)
      samples+=("$(echo "$end - $start" | bc -l)")
    done
    median "${samples[@]}"
  fi
}

peak_rss_mb() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }'
}

mkdir -p "$WORK"
for workload in max dense; do
  "$BUILD/make_sample" "$WORK/$workload/model" --workload "$workload" >/dev/null
done

# ---- max --------------------------------------------------------------------
MAX_OUT=$WORK/max/out
MAX_RUN=("$RANGEASC" "$WORK/max/model/" sample.bin "$MAX_OUT/grid" 2000 2000 1)
rm -rf "$MAX_OUT" && mkdir -p "$MAX_OUT"
"${MAX_RUN[@]}" >/dev/null
cat "$MAX_OUT"/grid_*.asc >"$WORK/max/dd_source"
MAX_BYTES=$(stat -c %s "$WORK/max/dd_source")
PREPARE=$(prepare_script max "$MAX_OUT")

echo "max: 12 grids of 4320 x 2160, $MAX_BYTES bytes per run, median of $RUNS runs; load average $(cut -d" " -f1 /proc/loadavg)" >&2
T_RANGEASC=$(time_median max_rangeasc "$PREPARE" "${MAX_RUN[@]}")
T_DD=$(time_median max_dd "$PREPARE" dd if="$WORK/max/dd_source" of="$MAX_OUT/copy" bs=1M status=none)
RSS_MAX=$(rm -rf "$MAX_OUT" && mkdir -p "$MAX_OUT" && peak_rss_mb "${MAX_RUN[@]}")
rm -rf "$MAX_OUT" "$WORK/max/dd_source"

# ---- dense ------------------------------------------------------------------
DENSE_OUT=$WORK/dense/out
DENSE_RUN=("$RANGEASC" "$WORK/dense/model/" sample.bin "$DENSE_OUT/grid" 2000 2000 1)
PREPARE=$(prepare_script dense "$DENSE_OUT")
echo "dense: 12 grids of 500 x 400, median of $RUNS runs" >&2
T_DENSE=$(time_median dense_rangeasc "$PREPARE" "${DENSE_RUN[@]}")
RSS_DENSE=$(rm -rf "$DENSE_OUT" && mkdir -p "$DENSE_OUT" && peak_rss_mb "${DENSE_RUN[@]}")

# Inclusive shares of the dense run's CPU time: the formatter, and for context
# the whole grid export, the cell table load and the write system calls.
SHARE_SYMBOLS=("$FORMAT_SYMBOL" export_month load_range_cells ksys_write)
format_share() {
  rm -rf "$DENSE_OUT" && mkdir -p "$DENSE_OUT"
  if perf record -q -e cpu-clock -F 2999 --call-graph dwarf,16384 -o "$WORK/dense.perf" -- "${DENSE_RUN[@]}" \
      >/dev/null 2>&1; then
    perf report -i "$WORK/dense.perf" --children --sort symbol --stdio -q -g none >"$WORK/dense.perf.txt" 2>/dev/null
    for symbol in "${SHARE_SYMBOLS[@]}"; do
      awk -v symbol="$symbol" '{ name = $0; sub(/^[^]]*\] /, "", name); sub(/[ -]*$/, "", name) }
        name == symbol { printf "    %-26s %s of CPU samples (perf)\n", symbol, $1; exit }' \
        "$WORK/dense.perf.txt"
    done
  elif command -v valgrind >/dev/null; then
    valgrind -q --tool=callgrind --callgrind-out-file="$WORK/dense.callgrind" "${DENSE_RUN[@]}" >/dev/null
    callgrind_annotate --inclusive=yes "$WORK/dense.callgrind" >"$WORK/dense.callgrind.txt" 2>/dev/null
    for symbol in "${SHARE_SYMBOLS[@]}"; do
      awk -v symbol="$symbol" '/PROGRAM TOTALS/ { gsub(/,/, "", $1); total = $1 }
        index($0, symbol) && total { gsub(/,/, "", $1); printf "    %-26s %.1f%% of instructions (callgrind)\n", symbol, 100 * $1 / total; exit }' \
        "$WORK/dense.callgrind.txt"
    done
  else
    echo "    not measured (neither perf nor valgrind)"
  fi
}
SHARE=$(format_share)
rm -rf "$DENSE_OUT"

awk -v r="$T_RANGEASC" -v d="$T_DD" -v bytes="$MAX_BYTES" -v rss="$RSS_MAX" \
    -v dense="$T_DENSE" -v rss_dense="$RSS_DENSE" -v runs="$RUNS" 'BEGIN {
  printf "max (12 grids of 4320 x 2160, 200,000 cells, %d bytes), median of %d runs:\n", bytes, runs
  printf "  rangeasc  %.3f s (%.3f s per grid, %.0f MB/s)\n", r, r / 12, bytes / 1e6 / r
  printf "  dd bs=1M  %.3f s (%.0f MB/s)\n", d, bytes / 1e6 / d
  printf "  ratio     %.2f (target <= 1.2: %s)\n", r / d, (r / d <= 1.2) ? "met" : "NOT met"
  printf "  peak RSS  %s MB (target <= 64: %s)\n", rss, (rss <= 64) ? "met" : "NOT met"
  printf "dense (12 grids of 500 x 400, every position a cell):\n"
  printf "  rangeasc  %.3f s, %.1f ms per grid, peak RSS %s MB\n", dense, 1000 * dense / 12, rss_dense
  printf "  share of the run (inclusive):\n"
}'
echo "$SHARE"
