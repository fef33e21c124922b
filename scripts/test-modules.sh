#!/usr/bin/env bash
# The three module files as a loader sees them (exports, imports, PE header
# fields, version resource) and the audit of their code; the auditor's own
# tests on small listings; the version resource's reader against windres;
# and the broken builds, each of which the check must fail for its one rule
# and nothing else.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/controls.sh
source scripts/controls.sh
read_controls modules

scripts/build.sh modules broken >/dev/null
[ -z "${DUOSCOPE_BUILD_ONLY:-}" ] || exit 0 # asked to build alone

# A problem line of the check's output is indented five spaces; a rule's
# details are indented further.
problem_lines() {
  grep -E '^     [^ ]' <<<"$1" | sed -E 's/^ +//' || true
}

passed=0
failed=0
# Adds up the "N passed, N failed" line of a sub-check's output, named by
# the first argument. A sub-check that prints no such line, or one that
# checked nothing ("0 passed, 0 failed"), counts as one failure more.
count() {
  local name=$1 line
  line=$(grep -oE '[0-9]+ passed, [0-9]+ failed' <<<"$2" | tail -n 1)
  if [ -z "$line" ]; then
    echo "FAIL $name printed no count"
    failed=$((failed + 1))
    return
  fi
  if [ "$line" = "0 passed, 0 failed" ]; then
    echo "FAIL $name checked nothing: $line"
    failed=$((failed + 1))
    return
  fi
  passed=$((passed + $(cut -d' ' -f1 <<<"$line")))
  failed=$((failed + $(cut -d' ' -f3 <<<"$line")))
}

out=$(python3 tests/modules/module_code_test.py 2>&1) || true
echo "$out"
count tests/modules/module_code_test.py "$out"

# The reader of the version resource, against windres's reading of it.
out=$(python3 tests/modules/version_resource_test.py dist 2>&1) || true
echo "$out"
count tests/modules/version_resource_test.py "$out"

# The modules as shipped in dist/, with the maps the link wrote beside them.
out=$(python3 scripts/check_modules.py dist --maps build/modules/dist) || true
echo "$out"
count scripts/check_modules.py "$out"
sound_problems=$(problem_lines "$out")

# The check run with the given arguments must fail with problem lines that
# all match the pattern, and with no other. Leaves the problem lines in
# last_problems.
last_problems=""
expect_lines() {
  local label=$1 rule=$2 pattern=$3 out problems line status=0
  shift 3
  out=$(python3 scripts/check_modules.py "$@") || status=$?
  problems=$(problem_lines "$out")
  last_problems=$problems
  if [ "$status" -ne 0 ] && [ -n "$problems" ] &&
    ! grep -qvE "^$pattern$" <<<"$problems"; then
    echo "PASS $label fails for $rule alone"
    passed=$((passed + 1))
  else
    echo "FAIL $label should fail for $rule alone; the check said:"
    while IFS= read -r line; do echo "     $line"; done <<<"$out"
    failed=$((failed + 1))
  fi
}

# The check must fail for the one rule of the code audit and for nothing
# else: a rule's count line reads "<rule>: N found".
expect_only() {
  local label=$1 rule=$2
  shift 2
  expect_lines "$label" "$rule" "$rule: [0-9]+ found" "$@"
}

# Each control must break its one rule of the code audit, whose count
# line reads "<words>: N found".
for broken in "${control_names[@]}"; do
  expect_only "broken $broken" "${control_words[$broken]}" \
    --module "build/modules/broken/$broken.auf"
  control_failures[$broken]=$last_problems
done
audit_judge() { # words, problem lines: those of that rule alone
  [ -n "$2" ] && ! grep -qvE "^$1: [0-9]+ found$" <<<"$2"
}
out=$(check_controls_apart audit_judge "$sound_problems")
echo "$out"
passed=$((passed + $(grep -c '^PASS ' <<<"$out" || true)))
failed=$((failed + $(grep -c '^FAIL ' <<<"$out" || true)))
# A real module without its map, and with another module's.
expect_only "Tandemis.auf without a map" map \
  --module dist/Tandemis.auf --map build/modules/dist/missing.map
expect_only "Tandemis.auf with the map of Tandemis97.auf" map \
  --module dist/Tandemis.auf --map build/modules/dist/Tandemis97.map

# Tandemis.auf giving another version than version.txt's in its version
# resource, as a module left from an earlier build would.
other=$(mktemp -d)
trap 'rm -rf "$other"' EXIT
python3 - dist/Tandemis.auf "$other/Tandemis.auf" <<'EOF'
import sys
sys.path.insert(0, "scripts")
import version_resource
with open(sys.argv[1], "rb") as module:
    data = module.read()
found = version_resource.read(data)
version = found["strings"][found["translations"][0]]["FileVersion"]
other = version[:-1] + ("1" if version[-1] != "1" else "2")
with open(sys.argv[2], "wb") as module:
    module.write(version_resource.with_version(data, other))
EOF
expect_lines "Tandemis.auf with another version in its resource" \
  "version resource" "Tandemis.auf: version resource .*[Vv]ersion is .*" \
  --module "$other/Tandemis.auf" --map build/modules/dist/Tandemis.map

echo "modules: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
