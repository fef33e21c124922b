#!/usr/bin/env bash
# Builds the user package with `make release`, checks what a user unpacks
# from it, checks that the check catches each kind of fault, extracts it to
# see one folder whose SHA256SUMS holds, and packages the same modules once
# more under another umask, time zone and locale to see the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."

make --no-print-directory modules >/dev/null
[ -z "${DUOSCOPE_BUILD_ONLY:-}" ] || exit 0 # asked to build alone
make --no-print-directory release >/dev/null
package=dist/$(python3 -c 'import sys
sys.path.insert(0, "scripts")
import package
print(package.package_name(package.read_version()))')
python3 scripts/check_package.py "$package" dist
# The check of the check counts its own cases, each row of its tables one.
cases_status=0
cases=$(python3 tests/package/check_package_test.py "$package" dist 2>&1) ||
  cases_status=$?
echo "$cases"
case_counts=$(grep -oE '^package check cases: [0-9]+ passed, [0-9]+ failed$' \
  <<<"$cases" | grep -oE '[0-9]+' || true)
cases_passed=$(head -n 1 <<<"$case_counts")
cases_failed=$(tail -n 1 <<<"$case_counts")
# A sub-check that exits non-zero, prints no count or checked nothing
# fails the stage.
cases_problem=""
if [ "$cases_status" -ne 0 ]; then
  cases_problem="failed (exit $cases_status)"
elif [ -z "$case_counts" ]; then
  cases_problem="printed no count"
elif [ "$cases_passed" = 0 ] && [ "$cases_failed" = 0 ]; then
  cases_problem="checked nothing: 0 passed, 0 failed"
fi
if [ -n "$cases_problem" ]; then
  echo "test-package: the check of the package check $cases_problem" >&2
  echo "package: ${cases_passed:-0} passed, $((${cases_failed:-0} > 0 ? ${cases_failed:-0} : 1)) failed"
  exit 1
fi

again=$(mktemp -d)
trap 'rm -rf "$again"' EXIT

# Extracted, the package gives one folder and nothing beside it, and the
# sums in it hold for the files beside them, checked by another program
# than the package check.
folder=$(basename "$package" .zip)
mkdir "$again/extracted"
python3 -m zipfile -e "$package" "$again/extracted"
extracted=$(ls -A "$again/extracted")
if [ "$extracted" != "$folder" ]; then
  echo "test-package: extracting gave $extracted, not the folder $folder" >&2
  exit 1
fi
(cd "$again/extracted/$folder" && sha256sum --check --strict --quiet \
  SHA256SUMS)
echo "test-package: extracting gives $folder alone, and its SHA256SUMS holds"
cp dist/Tandemis.auf dist/Tandemis97.auf dist/Tandemis96.auf "$again/"
(umask 077 && TZ=Pacific/Kiritimati LC_ALL=C python3 scripts/package.py "$again" >/dev/null)
if ! cmp "$package" "$again/$(basename "$package")"; then
  echo "test-package: packaging the same modules twice gave different bytes" >&2
  exit 1
fi
echo "test-package: the package is the same when made again"
# The cases of the check of the package check, then the three checks here:
# the package check itself, the extracted folder and the second packaging.
echo "package: $((cases_passed + 3)) passed, 0 failed"
