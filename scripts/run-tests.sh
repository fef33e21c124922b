#!/usr/bin/env bash
# The whole test command. First the builds the stages share, each once and
# each tree by one build alone, with the Wine prefix made beside them; then
# every stage, each one a script, as soon as the builds it needs are done,
# side by side on as many jobs as the machine has cores (nproc, which
# follows taskset). Each task's output is kept in build/test-logs/<task>.log.
# A stage that is missing or not executable stops the run before anything
# is built; a stage that exits non-zero, prints no "N passed, N failed"
# line, or passes nothing counts as failed (scripts/stage-verdict.sh). A
# failed build fails the run and skips the stages that need it; a failed
# stage shows the end of its log and the others go on. The run closes with
# one summary line per stage and a count of the stages. Ctrl-C (or TERM)
# stops every task and everything it started.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/stage-verdict.sh
source scripts/stage-verdict.sh

# Stage name, its script, then the builds it needs. Adding a stage is
# adding its line here.
STAGES=(
  "verdict tests/scripts/stage_verdict_test.sh"
  "native scripts/test-native.sh build-native"
  "modules scripts/test-modules.sh build-modules"
  "old-processors scripts/test-old-processors.sh build-modules build-loader"
  "reproducible scripts/test-reproducible.sh build-modules"
  "package scripts/test-package.sh build-modules"
  "fuzz scripts/test-fuzz.sh build-fuzz build-native"
  "bench scripts/test-bench.sh build-native"
  "wine scripts/test-wine.sh build-modules wine-prefix"
)
# The builds, then the command of each.
BUILDS=(
  "build-modules scripts/build.sh modules broken"
  "build-native scripts/build.sh native"
  "build-loader scripts/build.sh loader"
  "build-fuzz scripts/build.sh fuzz"
  "wine-prefix scripts/test-wine.sh --prefix"
)
# The order in which ready tasks take a free job: the longest chains first.
ORDER=(wine-prefix build-modules build-native build-loader build-fuzz verdict
  wine native old-processors fuzz reproducible package modules bench)

missing=()
for entry in "${STAGES[@]}"; do
  read -r name script _ <<<"$entry"
  if [ ! -f "$script" ]; then
    missing+=("stage $name: $script does not exist")
  elif [ ! -x "$script" ]; then
    missing+=("stage $name: $script is not executable")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  printf 'run-tests: %s\n' "${missing[@]}" >&2
  exit 1
fi

./scripts/setup.sh test

logs=build/test-logs
rm -rf "$logs"
mkdir -p "$logs"
jobs=$(nproc)

declare -A command needs state pid_of_task started
stage_names=()
for entry in "${STAGES[@]}"; do
  read -r name script deps <<<"$entry"
  stage_names+=("$name")
  command[$name]="./$script"
  needs[$name]=$deps
  state[$name]=waiting
done
for entry in "${BUILDS[@]}"; do
  read -r name cmd <<<"$entry"
  command[$name]="./$cmd"
  needs[$name]=""
  state[$name]=waiting
done
declare -A task_of_pid
running=0

# Every process of a task: each task runs in a session of its own, whose id
# is the task's process id, and its children stay in it even where they
# make process groups of their own (timeout does).
session_processes() {
  ps -e -o pid=,sid= | awk -v sid="$1" '$2 == sid { print $1 }'
}

stop_all() {
  local name pids
  trap - INT TERM
  echo "run-tests: stopping every task" >&2
  for name in "${!pid_of_task[@]}"; do
    pids=$(session_processes "${pid_of_task[$name]}")
    # shellcheck disable=SC2086 # one process id a word
    [ -z "$pids" ] || kill -TERM $pids 2>/dev/null || true
  done
  sleep 2
  for name in "${!pid_of_task[@]}"; do
    pids=$(session_processes "${pid_of_task[$name]}")
    # shellcheck disable=SC2086 # one process id a word
    [ -z "$pids" ] || kill -KILL $pids 2>/dev/null || true
  done
  exit 130
}
trap stop_all INT TERM

launch() {
  local name=$1
  # A background command of a script without job control shares the
  # script's process group, so setsid makes the session without forking:
  # the process id is the session's id. The commands hold no quoted words.
  # shellcheck disable=SC2086
  setsid ${command[$name]} >"$logs/$name.log" 2>&1 </dev/null &
  pid_of_task[$name]=$!
  task_of_pid[$!]=$name
  started[$name]=$SECONDS
  state[$name]=running
  running=$((running + 1))
  echo "== $name started (${command[$name]#./})"
}

# The first unmet need of a task: "" when every need has passed, "wait"
# while one is not done, else the name of the one that failed.
unmet_need() {
  local dep
  for dep in ${needs[$1]}; do
    case ${state[$dep]} in
    passed) ;;
    failed | skipped)
      echo "$dep"
      return
      ;;
    *)
      echo wait
      return
      ;;
    esac
  done
}

declare -A summary_of
launch_ready() {
  local name unmet
  for name in "${ORDER[@]}"; do
    [ "${state[$name]}" = waiting ] || continue
    unmet=$(unmet_need "$name")
    if [ -n "$unmet" ] && [ "$unmet" != wait ]; then
      state[$name]=skipped
      summary_of[$name]="$name: not run, $unmet failed"
      echo "== $name not run: $unmet failed"
    elif [ -z "$unmet" ] && [ "$running" -lt "$jobs" ]; then
      launch "$name"
    fi
  done
}

# Judges a task that ended and shows the end of its log if it failed.
finish() {
  local name=$1 status=$2 log=$logs/$1.log counts verdict
  running=$((running - 1))
  unset "pid_of_task[$name]"
  if [[ "$name" == build-* || "$name" == wine-prefix ]]; then
    counts=""
    verdict=$([ "$status" -eq 0 ] && echo passed || echo "FAILED (exit $status)")
  else
    counts=$(stage_counts "$log")
    verdict=$(stage_verdict "$status" "$counts")
    summary_of[$name]="$name: ${counts:-no count}; $verdict"
  fi
  echo "== $name: ${counts:+$counts; }$verdict in $((SECONDS - ${started[$name]})) s"
  if [ "$verdict" = passed ]; then
    state[$name]=passed
  else
    state[$name]=failed
    echo "== the end of $log:"
    tail -n 30 "$log" | sed 's/^/   /'
  fi
}

tasks_left() {
  local name
  for name in "${ORDER[@]}"; do
    case ${state[$name]} in waiting | running) return 0 ;; esac
  done
  return 1
}

launch_ready
while tasks_left; do
  status=0
  wait -n -p ended "${!task_of_pid[@]}" || status=$?
  name=${task_of_pid[$ended]}
  unset "task_of_pid[$ended]"
  finish "$name" "$status"
  launch_ready
done

stages_passed=0
stages_failed=0
stages_not_run=0
builds_failed=()
for name in "${ORDER[@]}"; do
  if [ "${state[$name]}" = failed ] && [ -z "${summary_of[$name]:-}" ]; then
    builds_failed+=("$name")
  fi
done
echo "== summary (logs in $logs/)"
for name in "${builds_failed[@]}"; do
  echo "$name: FAILED (see $logs/$name.log)"
done
for name in "${stage_names[@]}"; do
  echo "${summary_of[$name]}"
  case ${state[$name]} in
  passed) stages_passed=$((stages_passed + 1)) ;;
  failed) stages_failed=$((stages_failed + 1)) ;;
  *) stages_not_run=$((stages_not_run + 1)) ;;
  esac
done
if [ "$stages_not_run" -gt 0 ]; then
  echo "stages: $stages_passed passed, $stages_failed failed," \
    "$stages_not_run skipped"
else
  echo "stages: $stages_passed passed, $stages_failed failed"
fi
[ "$stages_failed" -eq 0 ] && [ "$stages_not_run" -eq 0 ] &&
  [ ${#builds_failed[@]} -eq 0 ]
