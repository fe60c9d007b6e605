#!/usr/bin/env bash
# run.sh -- builds the libFuzzer binaries with clang and runs fuzz targets.
#
#   tests/fuzz/run.sh [-s SECONDS] [-w WORKERS] [-p] [-x FLAG]... [TARGET...]
#
#   TARGET      scanner text formula styles content archive names formats (default: all)
#   -s SECONDS  how long each target runs (default 60)
#   -w WORKERS  fuzzing processes per target (libFuzzer -fork; default 1)
#   -p          run the targets at the same time instead of one after another
#               (then TARGETS x WORKERS cores are busy)
#   -x FLAG     one more libFuzzer flag for the runs, e.g. -x -max_len=65536
#
# Each target runs on a working corpus outside git, build-fuzz/corpus/TARGET,
# seeded from the committed tests/fuzz/corpus/TARGET; new interesting inputs
# are merged into the working corpus.  Crashes, hangs (-timeout=10), memory
# over 2 GB and leaks are kept going past (-ignore_crashes); of the inputs
# found, one per distinct fault is minimized and copied into
# tests/fuzz/crashes/TARGET/ (named by libFuzzer; give it a name that says
# what it shows), where the tests replay it.  Logs, the faults found
# (TARGET.found) and the CPU time of each run go to build-fuzz/logs/.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

seconds=60
workers=1
parallel=0
extra=()
while getopts "s:w:px:h" opt; do
  case $opt in
    s) seconds=$OPTARG ;;
    w) workers=$OPTARG ;;
    p) parallel=1 ;;
    x) extra+=("$OPTARG") ;;
    *) sed -n '2,/^set /{/^#/p}' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
all=(scanner text formula styles content archive names formats)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")
for t in "${targets[@]}"; do
  case " ${all[*]} " in *" $t "*) ;; *) echo "run.sh: no target $t" >&2; exit 2 ;; esac
done

scripts/deps.sh fuzz
build=$root/build-fuzz
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DODS_FUZZ=ON >/dev/null
cmake --build "$build" -j"$(( workers * ${#targets[@]} < 6 ? workers * ${#targets[@]} : 6 ))" >/dev/null

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
limits=(-timeout=10 -rss_limit_mb=2048)

# Runs one target; its summary line goes to build-fuzz/logs/TARGET.summary.
run_target() {
  local t=$1
  local bin=$build/bin/fuzz_$t
  local work=$build/corpus/$t art=$build/artifacts/$t/ tmp=$build/tmp/$t logs=$build/logs
  # T: of a process that crashed stays behind: start each run without them
  rm -rf "$tmp"
  mkdir -p "$work" "$art" "$tmp" "$logs" "$root/tests/fuzz/crashes/$t"
  local log=$logs/$t.log
  : >"$logs/$t.found"
  echo "fuzz: $t for ${seconds}s with $workers worker(s), log $log"
  # the fork server runs the workers in the current folder
  (cd "$logs" && ODS_TMPDIR=$tmp /usr/bin/time -f "cpu_seconds=%U+%S wall_seconds=%e" -o "$logs/$t.time" \
     "$bin" -fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
     -max_total_time="$seconds" "${limits[@]}" ${extra[@]+"${extra[@]}"} \
     -dict="$root/tests/fuzz/ods.dict" -artifact_prefix="$art" "$work" "$root/tests/fuzz/corpus/$t" >"$log" 2>&1) || true

  # the corpus without the inputs that add nothing
  local merged=$build/corpus/$t.merged
  rm -rf "$merged"
  mkdir -p "$merged"
  (cd "$logs" && ODS_TMPDIR=$tmp "$bin" -merge=1 "${limits[@]}" "$merged" "$work" \
     >"$logs/$t.merge.log" 2>&1) && { rm -rf "$work"; mv "$merged" "$work"; } || rm -rf "$merged"

  # every input found, one per distinct fault (the first line that names
  # it: the sanitizer's summary, the property broken, a hang, memory):
  # minimized and kept beside the committed regression inputs
  local found=0 sigs="" a name sig
  signature() {
    (cd "$logs" && ODS_TMPDIR=$tmp "$bin" "${limits[@]}" "$1" 2>&1) \
      | grep -m1 -E '^SUMMARY|fuzz property broken|ERROR: libFuzzer' | sed 's/[0-9]\+/N/g' || true
  }
  for a in $(ls -Sr "$art" 2>/dev/null | grep -E '^(crash|timeout|oom|leak)-' || true); do
    a=$art$a
    sig=$(signature "$a")
    case "$sigs" in *"|$sig|"*) rm -f "$a"; continue ;; esac
    sigs="$sigs|$sig|"
    found=$((found + 1))
    name=$(basename "$a")
    echo "$t: $name: ${sig:-no longer fails}" >>"$logs/$t.found"
    (cd "$logs" && ODS_TMPDIR=$tmp "$bin" -minimize_crash=1 -max_total_time=60 "${limits[@]}" \
       -exact_artifact_path="$art/min-$name" "$a" >"$logs/$t.minimize-$name.log" 2>&1) || true
    # the minimizer takes any failure; keep its input only when it is still this one
    if [ -s "$art/min-$name" ] && [ "$(signature "$art/min-$name")" = "$sig" ]; then
      cp "$art/min-$name" "$root/tests/fuzz/crashes/$t/$name"
    else
      cp "$a" "$root/tests/fuzz/crashes/$t/$name"
    fi
    rm -f "$a" "$art/min-$name"
  done

  local last cpu
  last=$(grep -E '^#[0-9]+: cov:' "$log" | tail -1 || true)
  cpu=$(sed -n 's/^cpu_seconds=\([0-9.]*\)+\([0-9.]*\).*/\1 \2/p' "$logs/$t.time" | awk '{printf "%.0f", $1 + $2}')
  echo "$t: cpu ${cpu:-?}s, ${last:-no stats} corpus $(ls "$work" | wc -l), found $found" \
    | tee "$logs/$t.summary"
}

if [ "$parallel" -eq 1 ]; then
  pids=()
  for t in "${targets[@]}"; do
    run_target "$t" &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p"; done
else
  for t in "${targets[@]}"; do run_target "$t"; done
fi
