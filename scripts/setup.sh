#!/usr/bin/env bash
# Installs what the build and the tests need, from Debian's packages only.
# Idempotent: a second run installs nothing and returns in about a second.
#   setup.sh build   - cross toolchain and native build tools
#   setup.sh test    - everything the test command needs (includes build)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/i386-exec.sh
source scripts/i386-exec.sh

want=${1:-test}
build_pkgs=(cmake make g++ g++-mingw-w64-i686 binutils-mingw-w64-i686 patch)
# The old-processor stage builds a static 32-bit Linux loader with the i686
# cross compiler and runs it under qemu with a chosen processor model, so
# qemu-user-static is needed even where the kernel runs 32-bit code itself.
# llvm-14 brings llvm-profdata-14 and llvm-cov-14 for scripts/fuzz-coverage.sh.
test_pkgs=(libgtest-dev libbenchmark-dev clang-14 libclang-rt-14-dev llvm-14
  wine32:i386 xvfb xauth python3 g++-i686-linux-gnu qemu-user-static)

need_root() {
  if [ "$(id -u)" != 0 ]; then
    echo "setup: run as root to install: $*" >&2
    exit 1
  fi
}

missing_pkgs() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || echo "$p"
  done
}

install_pkgs() {
  local missing
  missing=$(missing_pkgs "$@")
  [ -z "$missing" ] && return 0
  need_root $missing
  if echo "$missing" | grep -q ':i386' && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  # Other installs on this machine may hold the lock for a while.
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  # shellcheck disable=SC2086
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends $missing
}

# Some kernels here cannot execute 32-bit x86 programs at all: Wine's 32-bit
# loader fails with "Exec format error". Route i386 ELF through qemu then.
register_qemu_i386() {
  install_pkgs qemu-user-static
  if [ ! -e "$binfmt_dir/register" ]; then
    mount -t binfmt_misc binfmt_misc "$binfmt_dir"
  fi
  if [ ! -e "$binfmt_dir/qemu-i386-duoscope" ]; then
    # ELF magic, 32-bit, little-endian, version 1, type EXEC or DYN, machine 3 (i386).
    local magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
    local mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    echo ":qemu-i386-duoscope:M::${magic}:${mask}:/usr/bin/qemu-i386-static:F" \
      >"$binfmt_dir/register"
  fi
}

# Under the emulator, creating a Wine prefix with 32-bit Wine sometimes
# crashes and leaves it half made; 64-bit Wine creates it natively, and the
# 32-bit programs then run in it. Only that path needs wine64.
ensure_i386_exec() {
  local loader=/usr/lib/wine/wine
  [ -x "$loader" ] || return 0
  probe_i386 "$loader"
  if [ "$i386_runs" = refused ]; then
    register_qemu_i386
    probe_i386 "$loader"
  fi
  case $i386_runs in
  native) ;;
  emulated) install_pkgs wine64 ;;
  *)
    echo "setup: cannot run 32-bit programs: $i386_why" >&2
    exit 1
    ;;
  esac
  "$loader" --version >/dev/null
}

install_pkgs "${build_pkgs[@]}"
if [ "$want" = test ]; then
  install_pkgs "${test_pkgs[@]}"
  ensure_i386_exec
fi
