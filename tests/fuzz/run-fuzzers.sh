#!/usr/bin/env bash
# Builds the fuzz preset and fuzzes each target for a bounded time:
#   tests/fuzz/run-fuzzers.sh [seconds per target, default 60] [target ...]
# Seeds: tests/fuzz/corpus/<name>/, the inputs kept in tests/fuzz/regressions/<name>/,
# and, when they are there, the session inputs (tests/sessions/*.in) and the
# fixtures (tests/fixtures/*.dat, *.conf). New corpus entries and any crash go
# under build/fuzz/; a crash fails the run and names the file to keep as a
# regression input.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-60}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(catalogue dialogue settings)
build=$root/build/fuzz

# Fuzzing a stale build would test old code: configure and build first.
(cd "$root" && cmake --preset fuzz >/dev/null && cmake --build --preset fuzz >/dev/null)

declare -A seed_globs=(
  [catalogue]="tests/fixtures/*.dat"
  [dialogue]="tests/sessions/*.in"
  [settings]="tests/fixtures/*.conf"
)

# Runs one target; its log goes to build/fuzz/<name>.log.
fuzz_one() {
  local name=$1
  local binary=$build/tests/fuzz/fuzz_$name
  local corpus=$build/corpus/$name
  local artifacts=$build/artifacts/$name
  mkdir -p "$corpus" "$artifacts"
  # Seeds are copied, so libFuzzer writes what it finds only under build/.
  cp -f "$root"/tests/fuzz/corpus/"$name"/* "$corpus"/
  if [[ -d $root/tests/fuzz/regressions/$name ]]; then
    cp -f "$root"/tests/fuzz/regressions/"$name"/* "$corpus"/
  fi
  local seed
  for seed in $root/${seed_globs[$name]}; do
    [[ -f $seed ]] && cp -f "$seed" "$corpus/seed-$(basename "$seed")"
  done
  # 4 GiB of memory: an accepted hash may take 1 GiB, on top of ASan's own.
  "$binary" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=10 -max_len=4096 \
    -dict="$root/tests/fuzz/$name.dict" -artifact_prefix="$artifacts/" \
    -print_final_stats=1 "$corpus" >"$build/$name.log" 2>&1
}

# One target per core, as many at once as there are cores.
cores=$(nproc)
failures=0
pending=("${targets[@]}")
while ((${#pending[@]})); do
  batch=("${pending[@]:0:cores}")
  pending=("${pending[@]:cores}")
  declare -A pids=()
  for name in "${batch[@]}"; do
    fuzz_one "$name" &
    pids[$name]=$!
  done
  for name in "${batch[@]}"; do
    if wait "${pids[$name]}"; then
      echo "fuzz_$name: $(grep -E '^stat::number_of_executed_units' "$build/$name.log" |
        awk '{print $2}') runs in ${seconds}s, no fault"
    else
      failures=$((failures + 1))
      echo "fuzz_$name: FAULT; log $build/$name.log, input(s):"
      ls "$build/artifacts/$name"/* 2>/dev/null | sed 's/^/  /'
      echo "  keep the input in tests/fuzz/regressions/$name/ and fix the fault"
      tail -n 40 "$build/$name.log"
    fi
  done
  unset pids
done
# The closing count, for whoever reads only the last line.
echo "fuzz: $((${#targets[@]} - failures)) passed, $failures failed"
((failures == 0))
