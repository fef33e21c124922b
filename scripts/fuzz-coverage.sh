#!/usr/bin/env bash
# Builds the fuzz targets once more with clang's source-based coverage
# (build/fuzz-coverage), replays each module's kept inputs
# (fuzz/corpus/<module>/ and fuzz/regressions/) and prints, per module, the
# lines and branch outcomes of the product code (layout/, core/, variants/,
# runtime/) they reach, as a table to paste into docs/fuzzing.md.
#   scripts/fuzz-coverage.sh            the table
#   scripts/fuzz-coverage.sh lines      and every line no input reaches
#   scripts/fuzz-coverage.sh branches   and every branch outcome never taken
# FUZZ_MODULES names the modules (default: all three). The figures depend
# on the processor: the block copy chooses its method by it.
set -euo pipefail
cd "$(dirname "$0")/.."

detail=${1:-}
build=build/fuzz-coverage
work=$build/profiles
read -r -a modules <<<"${FUZZ_MODULES:-Tandemis Tandemis97 Tandemis96}"
product=(layout core variants runtime)

for tool in clang++-14 llvm-profdata-14 llvm-cov-14; do
  if ! command -v "$tool" >/dev/null; then
    echo "fuzz-coverage: $tool is missing; run scripts/setup.sh test" >&2
    exit 1
  fi
done

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DFUZZING=ON \
  -DFUZZ_COVERAGE=ON >/dev/null
targets=()
for module in "${modules[@]}"; do
  targets+=("fuzz_${module,,}")
done
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >/dev/null

rm -rf "$work"
mkdir -p "$work"
reports=()
for module in "${modules[@]}"; do
  target=$build/fuzz/fuzz_${module,,}
  # libFuzzer runs every kept input once; the profile is written at exit.
  if ! LLVM_PROFILE_FILE="$work/$module.profraw" "$target" -runs=0 \
    -artifact_prefix="$work/" "fuzz/corpus/$module" fuzz/regressions >"$work/$module.log" 2>&1; then
    tail -n 40 "$work/$module.log"
    echo "fuzz-coverage: $module fails on a kept input" >&2
    exit 1
  fi
  llvm-profdata-14 merge -sparse "$work/$module.profraw" \
    -o "$work/$module.profdata"
  llvm-cov-14 export -format=lcov "$target" \
    -instr-profile="$work/$module.profdata" "${product[@]}" \
    >"$work/$module.lcov"
  llvm-cov-14 show -show-branches=count "$target" \
    -instr-profile="$work/$module.profdata" "${product[@]}" \
    >"$work/$module.show"
  reports+=("$module=$work/$module")
done

kept() {
  find "fuzz/corpus/$1" fuzz/regressions -type f | wc -l
}
echo "Coverage of the product code by the kept inputs at" \
  "$(git rev-parse --short HEAD)$(git diff --quiet HEAD || echo ' (changed)')," \
  "on $(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -n 1);" \
  "inputs replayed:$(for m in "${modules[@]}"; do printf ' %s %s' "$m" "$(kept "$m")"; done)"
echo
options=()
case $detail in
"") ;;
lines) options+=(--lines) ;;
branches) options+=(--lines --branches) ;;
*)
  echo "usage: scripts/fuzz-coverage.sh [lines|branches]" >&2
  exit 2
  ;;
esac
python3 scripts/coverage_report.py "${options[@]}" "${reports[@]}"
