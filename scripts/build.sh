#!/usr/bin/env bash
# The builds the stages use, each done under a lock on its build tree, so
# that stages running side by side never run two builds of one tree at once
# (make and cmake on one tree are not safe concurrently): the second waits,
# then finds nothing to do. Each build takes as many jobs as there are
# cores (nproc, which follows taskset).
#   build.sh STEP...   with STEP one of
#     modules   the three modules and the conformance host (build/modules),
#               the modules copied to dist/
#     broken    the broken builds of the modules (build/modules/broken)
#     native    the unit tests and the benchmark (build/native)
#     loader    the 32-bit Linux loader, its replay of fuzz inputs and the
#               i686 cache-size check
#               (build/old-processors)
#     fuzz      the fuzz targets (build/fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."

# Runs a command holding the lock of a build tree.
locked() {
  local tree=$1
  shift
  mkdir -p build
  (
    flock 9
    "$@"
  ) 9>"build/.$tree.lock"
}

# A module is replaced in dist/ only when its bytes changed, and by a
# rename, so that a stage reading dist/ never sees a file half written.
copy_modules_to_dist() {
  local module
  mkdir -p dist
  for module in Tandemis Tandemis97 Tandemis96; do
    if ! cmp -s "build/modules/dist/$module.auf" "dist/$module.auf"; then
      cp "build/modules/dist/$module.auf" "dist/.$module.auf.new"
      mv -f "dist/.$module.auf.new" "dist/$module.auf"
    fi
  done
}

build_modules() {
  cmake --preset modules >/dev/null
  cmake --build --preset modules -j "$(nproc)"
  copy_modules_to_dist
}

build_broken() {
  [ -f build/modules/CMakeCache.txt ] || cmake --preset modules >/dev/null
  cmake --build --preset modules -j "$(nproc)" --target broken_modules \
    >/dev/null
}

# Configured once: configuring again rewrites the test lists that a native
# stage's ctest may be reading at that moment (the fuzz stage builds this
# tree too), and it silently ran fewer tests. The build configures again by
# itself where a CMakeLists.txt changed.
build_native() {
  [ -f build/native/CMakeCache.txt ] || cmake --preset native >/dev/null
  cmake --build --preset native -j "$(nproc)"
}

# The loader has no build system: it is compiled again only when a file it
# may include is newer than it.
build_loader() {
  local out=build/old-processors
  if [ -x "$out/module_loader" ] && [ -x "$out/module_replay" ] &&
    [ -x "$out/cache_sizes" ] &&
    [ -z "$(find linux_host runtime tests/cases tests/copy sim fuzz core \
      -type f -newer "$out/module_replay" -print -quit)" ]; then
    return 0
  fi
  linux_host/build.sh "$out"
  i686-linux-gnu-g++ -std=c++17 -O2 -march=i686 -mno-sse -mfpmath=387 \
    -Wall -Wextra -Werror -static -I. -o "$out/cache_sizes" \
    tests/copy/cache_size_i686.cpp runtime/processor.cpp
}

build_fuzz() {
  cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++-14 -DFUZZING=ON \
    >/dev/null
  cmake --build build/fuzz -j"$(nproc)" \
    --target fuzz_tandemis fuzz_tandemis97 fuzz_tandemis96 >/dev/null
}

for step in "$@"; do
  case $step in
  modules)
    ./scripts/setup.sh build
    locked modules build_modules
    ;;
  broken) locked modules build_broken ;;
  native)
    ./scripts/setup.sh test
    locked native build_native
    ;;
  loader)
    ./scripts/setup.sh test
    locked old-processors build_loader
    ;;
  fuzz)
    ./scripts/setup.sh test
    locked fuzz build_fuzz
    ;;
  *)
    echo "build.sh: no step '$step' (modules, broken, native, loader, fuzz)" >&2
    exit 2
    ;;
  esac
done
