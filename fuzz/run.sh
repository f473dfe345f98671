#!/bin/sh
# Builds the fuzz targets with clang (address and undefined-behaviour
# sanitizers, libFuzzer) in BUILD_DIR, writes their seed corpus, and runs each
# target for SECONDS (default 60). Fails on any crash, hang, leak, broken
# invariant or sanitizer report; the offending input is kept in
# BUILD_DIR/fuzz-artifacts.
#
#   fuzz/run.sh BUILD_DIR [SECONDS]
set -eu

if [ "$#" -lt 1 ] || [ "$#" -gt 2 ]; then
  echo "usage: fuzz/run.sh BUILD_DIR [SECONDS_PER_TARGET]" >&2
  exit 2
fi
build=$1
seconds=${2:-60}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
targets="fuzz_decode_preset fuzz_parse_value fuzz_read_state fuzz_controller_state fuzz_midi_file"

# The libraries are instrumented too, so that the sanitizers and the coverage
# guidance reach the code under test, not only the fuzz entry points.
sanitize="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all"
cmake -S "$source_dir" -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_C_FLAGS=$sanitize" "-DCMAKE_CXX_FLAGS=$sanitize" \
  -DVELTRANE_FUZZERS=ON -DVELTRANE_TESTS=OFF -DVELTRANE_BENCHMARKS=OFF
# shellcheck disable=SC2086
cmake --build "$build" --target $targets fuzz_make_seeds -j8

corpus=$build/fuzz-corpus
artifacts=$build/fuzz-artifacts
mkdir -p "$artifacts"
"$build/fuzz/fuzz_make_seeds" "$corpus/seeds"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
for target in $targets; do
  name=${target#fuzz_}
  mkdir -p "$corpus/$name"
  echo "== $target for ${seconds}s"
  if ! "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=70000 \
       -print_final_stats=1 -artifact_prefix="$artifacts/$name-" \
       "$corpus/$name" "$corpus/seeds/$name"; then
    echo "== $target FAILED (inputs in $artifacts)" >&2
    status=1
  fi
done
exit "$status"
