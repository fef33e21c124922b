# shellcheck shell=bash disable=SC2034
# Read by the stage scripts that run the controls, the broken builds of
# Tandemis.auf listed in tests/modules/broken/controls.txt, with their
# verdicts. Sourced from the top of the tree.

readonly CONTROL_LIST=tests/modules/broken/controls.txt

# Filled by read_controls: the names in the list's order, and by name the
# rule and the words every failure of the control prints. The stage
# scripts read them.
control_names=()
declare -A control_rule=()
declare -A control_words=()

trimmed() {
  local text=$1
  text=${text#"${text%%[![:space:]]*}"}
  echo "${text%"${text##*[![:space:]]}"}"
}

# read_controls STAGE: the controls that STAGE runs. A stage that runs none
# stops: its verdicts would pass on nothing.
read_controls() {
  local stage=$1 name stages rule words
  # The build field is cmake's.
  while IFS='|' read -r name _ stages rule words; do
    name=$(trimmed "$name")
    case $name in '' | '#'*) continue ;; esac
    if [[ " $(trimmed "$stages") " == *" $stage "* ]]; then
      control_names+=("$name")
      control_rule[$name]=$(trimmed "$rule")
      control_words[$name]=$(trimmed "$words")
    fi
  done <"$CONTROL_LIST"
  if [ ${#control_names[@]} -eq 0 ]; then
    echo "$CONTROL_LIST: no control for the stage $stage" >&2
    exit 1
  fi
}

# check_controls_apart JUDGE SOUND_FAILURES, after control_failures[NAME]
# holds each control's failures, one a line. JUDGE WORDS FAILURES succeeds
# when the failures are those of the rule with these words alone, the
# verdict a control must get. Each control's failures must fail the verdict
# of every control whose rule prints other words, so that no control passes
# with another's build; and the failures of a sound Tandemis.auf, run as a
# control, must fail every verdict. Prints one PASS or FAIL line a control
# and one for the sound module.
declare -A control_failures=()
check_controls_apart() {
  local judge=$1 sound=$2 own other taken
  for own in "${control_names[@]}"; do
    taken=""
    for other in "${control_names[@]}"; do
      [ "${control_words[$own]}" != "${control_words[$other]}" ] || continue
      if "$judge" "${control_words[$other]}" "${control_failures[$own]-}"; then
        taken+=" $other"
      fi
    done
    if [ -z "$taken" ]; then
      echo "PASS broken $own, run as any other control, fails that control"
    else
      echo "FAIL broken $own passes as the control$taken"
    fi
  done
  taken=""
  for other in "${control_names[@]}"; do
    if "$judge" "${control_words[$other]}" "$sound"; then
      taken+=" $other"
    fi
  done
  if [ -z "$taken" ]; then
    echo "PASS a sound Tandemis.auf, run as any control, fails that control"
  else
    echo "FAIL a sound Tandemis.auf passes as the control$taken"
  fi
}
