# How this machine runs 32-bit x86 programs; sourced by setup.sh and
# test-wine.sh. probe_i386 PROGRAM sets i386_runs to one of
#   native    the kernel runs the program itself
#   emulated  a binfmt_misc entry hands it to an interpreter (an emulator)
#   refused   the kernel answers "Exec format error" and nothing takes over
#   broken    it fails for another reason
# and i386_why to the evidence, for the log.
# shellcheck shell=bash disable=SC2034  # the results are read by the callers

binfmt_dir=/proc/sys/fs/binfmt_misc

# True when the bytes of FILE at OFFSET equal MAGIC under MASK (both hex), as
# binfmt_misc compares them.
magic_matches() {
  local file=$1 offset=${2:-0} magic=$3 mask=$4 head i
  head=$(od -An -tx1 -v -j "$offset" -N $((${#magic} / 2)) "$file" | tr -d ' \n')
  [ ${#head} -eq ${#magic} ] || return 1
  [ -n "$mask" ] || mask=${magic//?/f}
  for ((i = 0; i < ${#magic}; i += 2)); do
    (((0x${head:i:2} & 0x${mask:i:2}) == (0x${magic:i:2} & 0x${mask:i:2}))) || return 1
  done
}

# Prints "NAME INTERPRETER" of the enabled binfmt_misc entry that takes FILE.
# Such an entry wins over the kernel's own loader, so this is what the kernel
# actually runs for it.
binfmt_entry_for() {
  local file=$1 entry magic
  [ "$(cat "$binfmt_dir/status" 2>/dev/null)" = enabled ] || return 1
  for entry in "$binfmt_dir"/*; do
    case ${entry##*/} in register | status) continue ;; esac
    [ "$(head -n 1 "$entry" 2>/dev/null)" = enabled ] || continue
    magic=$(sed -n 's/^magic //p' "$entry")
    [ -n "$magic" ] || continue
    if magic_matches "$file" "$(sed -n 's/^offset //p' "$entry")" "$magic" \
      "$(sed -n 's/^mask //p' "$entry")"; then
      echo "${entry##*/} $(sed -n 's/^interpreter //p' "$entry")"
      return 0
    fi
  done
  return 1
}

# PROGRAM must accept --version and exit 0 when it runs.
probe_i386() {
  local program=$1 entry output
  if entry=$(binfmt_entry_for "$program"); then
    i386_runs=emulated
    i386_why="the kernel hands 32-bit x86 programs such as $program to ${entry#* } (binfmt_misc entry ${entry%% *})"
  elif output=$("$program" --version 2>&1); then
    i386_runs=native
    i386_why="no binfmt_misc entry takes 32-bit x86 programs, and the kernel ran $program itself"
  elif [[ $output == *"Exec format error"* ]]; then
    i386_runs=refused
    i386_why="the kernel refuses 32-bit x86 programs (Exec format error from $program), and no binfmt_misc entry takes them"
  else
    i386_runs=broken
    i386_why="$program --version failed: $output"
  fi
}
