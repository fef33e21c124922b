#!/usr/bin/env bash
# Builds the loader: a static 32-bit program whose own code has no SSE, so
# that it runs on an emulated Pentium II.
#   linux_host/build.sh OUTPUT
set -euo pipefail
out=$(realpath -m "$1")
mkdir -p "$(dirname "$out")"
cd "$(dirname "$0")"
i686-linux-gnu-g++ -std=c++17 -O2 -march=i686 -mno-sse -mfpmath=387 -I.. \
  -Wall -Wextra -Werror -static -o "$out" ./*.cpp ./*.S
