#!/usr/bin/env bash
# Builds and runs every benchmark that has a goal, one after the other, and says at the end which goals
# were met. Each benchmark prints the machine's load average beside its figures and exits non-zero when one
# of its goals is missed:
#   bench_search        the stock search end to end, tarvik against PostgreSQL over libpq: 10,000 rows
#                       (goal tarvik/libpq <= 1.0), then 95 rows and 1 row (reported). Needs the postgresql
#                       package for the reference; without it the reference is skipped with a message.
#   bench_wire          a 10,000-row table over the wire against a raw socket + simdjson (goal <= 2.0)
#   bench_load          100 clients: 60 s at one action a second each (p99 and memory goals), then the
#                       saturation phase without think time (throughput and p99 per method reported)
#                       bench_load --postgres 2: the same load through two servers sharing one PostgreSQL
#                       database (reported beside the single SQLite server; needs the postgresql package)
#   bench_stock_screen  Enter to painted for the 10,000-row search in the real window (<= 150 ms, stall <= 50 ms)
#   bench_startup       login to a filled main window against the demo server (<= 1 s)
#   bench_client_memory the program's resident memory with 100,000 stocks in the grid (<= 150 MB)
#   bench_quick_list    500 codes of a pasted list looked up as "Listeden Ekle" does (<= 5 s), against one
#                       connection one after the other (ratio reported)
# Arguments are passed to bench_load (e.g. --seconds 10 --clients 50). BUILD_DIR picks the build folder
# (default: build, configured with the default preset when it does not exist yet).
set -uo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake --preset default -DTARVIK_BUILD_TESTS=OFF -B "$build" || exit 1
fi
available=$(cmake --build "$build" --target help)
targets=(tarvik-server)
for t in bench_search bench_wire bench_load bench_stock_screen bench_startup bench_client_memory bench_quick_list; do
  if grep -q "^$t:" <<<"$available"; then
    targets+=("$t")
  else
    echo "SKIP $t: not part of this build (bench_search needs libpq-dev, the window benchmarks the GUI build)"
  fi
done
cmake --build "$build" -j2 --target "${targets[@]}" || exit 1

echo "== machine"
uname -srm
grep -m1 'model name' /proc/cpuinfo || true
echo "cores: $(nproc); load average: $(cut -d' ' -f1-3 /proc/loadavg)"

declare -a results=()
run() {
  local name=$1
  shift
  echo
  echo "== $name $*"
  "$build/bench/$name" "$@"
  local rc=$?
  results+=("$(printf '%-40s %s' "$name $*" "$([[ $rc -eq 0 ]] && echo "goals met" || echo "exit $rc: GOAL MISSED or failed")")")
  return 0
}
have() { [[ " ${targets[*]} " == *" $1 "* ]]; }

if have bench_search; then
  run bench_search
  run bench_search --term 4507
  run bench_search --term KUZ-614433
fi
have bench_wire && run bench_wire
have bench_load && run bench_load "$@"
have bench_load && [[ -n $(ls /usr/lib/postgresql/*/bin/initdb 2>/dev/null) ]] && run bench_load --postgres 2 "$@"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
have bench_stock_screen && run bench_stock_screen
have bench_startup && run bench_startup
have bench_client_memory && run bench_client_memory
have bench_quick_list && run bench_quick_list

echo
echo "== summary (load average now: $(cut -d' ' -f1-3 /proc/loadavg))"
status=0
for r in "${results[@]}"; do
  echo "$r"
  [[ $r == *"GOAL MISSED"* ]] && status=3
done
exit $status
