#!/usr/bin/env bash
# Builds the three modules a second time from a copy of this tree in another
# directory, under another umask, time zone and locale, and compares the
# bytes with the modules of build/modules: one commit must give one set of
# modules, so that anyone can check a published module against its source.
set -euo pipefail
cd "$(dirname "$0")/.."

modules=(Tandemis Tandemis97 Tandemis96)
scripts/build.sh modules >/dev/null
[ -z "${DUOSCOPE_BUILD_ONLY:-}" ] || exit 0 # asked to build alone

second=$(mktemp -d)
trap 'rm -rf "$second"' EXIT
copy=$second/elsewhere/duoscope-copy
mkdir -p "$copy"
# The tracked files and any new ones not yet committed, as they stand.
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do
    if [ -e "$file" ]; then printf '%s\0' "$file"; fi
  done | xargs -0 cp --parents -t "$copy"
(
  cd "$copy"
  umask 077
  export TZ=Asia/Tokyo LC_ALL=C
  cmake --preset modules >/dev/null
  cmake --build --preset modules --target "${modules[@]}" >/dev/null
)

for module in "${modules[@]}"; do
  if ! cmp "build/modules/dist/$module.auf" "$copy/build/modules/dist/$module.auf"; then
    echo "test-reproducible: $module.auf differs when built in $copy" >&2
    exit 1
  fi
  sha256sum "build/modules/dist/$module.auf" | sed 's|build/modules/dist/||'
done
echo "test-reproducible: the second build gave the same bytes"
echo "reproducible: ${#modules[@]} passed, 0 failed"
