#!/usr/bin/env bash
# Builds the user package with `make release`, checks what a user unpacks
# from it, checks that the check catches each kind of fault, extracts it to
# see one folder whose SHA256SUMS holds, and packages the same modules once
# more under another umask, time zone and locale to see the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."

make --no-print-directory release >/dev/null
package=dist/Duoscope-$(head -n 1 version.txt).zip
python3 scripts/check_package.py "$package" dist
python3 tests/package/check_package_test.py "$package" dist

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
# The package check, the check of that check, the extracted folder and the
# second packaging.
echo "package: 4 passed, 0 failed"
