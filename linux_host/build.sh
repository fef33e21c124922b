#!/usr/bin/env bash
# Builds the loader's two programs, static 32-bit programs whose own code
# has no SSE, so that they run on an emulated Pentium II:
#   module_loader  plays the host through the worked checks (every file
#                  here but replay_*)
#   module_replay  plays fuzz inputs against the module through the shared
#                  driver and model, on the simulated platform
#   linux_host/build.sh OUTPUT_DIRECTORY
set -euo pipefail
out=$(realpath -m "$1")
mkdir -p "$out"
cd "$(dirname "$0")"
flags=(-std=c++17 -O2 -march=i686 -mno-sse -mfpmath=387 -I.. -Wall -Wextra
  -Werror -static)
mapfile -t loader < <(ls ./*.cpp ./*.S | grep -v '^\./replay_')
i686-linux-gnu-g++ "${flags[@]}" -o "$out/module_loader" "${loader[@]}"
# What the replay shares with the loader: the mapping, the thread block and
# fault dispatch, the hostile thunk and the stepping.
shared=(checks.cpp exceptions.cpp hostile_call.cpp hostile_call.S pe_image.cpp
  probe_site.cpp run_without_cpuid.cpp stepping.cpp stepped_call.S
  step_return.S x87_resume.S)
# The model's layouts are double arithmetic, with two ratios rounded to
# single precision: on the x87 that takes the precision control at double
# (the replay sets it) and every variable rounded to its type when stored.
i686-linux-gnu-g++ "${flags[@]}" -ffloat-store -I../sim \
  -o "$out/module_replay" \
  ./replay_*.cpp "${shared[@]}" ../sim/*.cpp \
  ../fuzz/{decode,world,model,replay,generate,input_files}.cpp
