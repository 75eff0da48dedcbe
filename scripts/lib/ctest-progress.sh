# Sourced by scripts/test: runs ctest into a log and shows how far it is.

ctest_progress_seconds=30

# run_ctest LOG [ctest arguments...]: ctest's output goes to LOG, and every
# $ctest_progress_seconds one line "ctest: <finished>/<total> finished,
# <failed> failed" is read from it as it is written. No process outlives ctest:
# the reader ends with ctest's output. Returns ctest's exit status.
run_ctest() {
  local log=$1
  shift
  local status=0
  ctest "$@" 2>&1 | follow_ctest "$log" || status=${PIPESTATUS[0]}
  return "$status"
}

# follow_ctest LOG: copies its input to LOG, counting ctest's result lines
# ("  12/340 Test  #7: name ....   Passed    0.01 sec").
follow_ctest() {
  local line='' part='' finished=0 total='?' failed=0
  local next=$((SECONDS + ctest_progress_seconds))
  while :; do
    # The time-out lets a line be printed while a long test holds the output back.
    if IFS= read -r -t 5 part; then
      line+=$part
      if [[ $line =~ ^\ *([0-9]+)/([0-9]+)\ Test\ +#[0-9]+: ]]; then
        finished=${BASH_REMATCH[1]}
        total=${BASH_REMATCH[2]}
        if ! [[ $line =~ \ Passed\ +[0-9.]+\ sec$ || $line == *'***Skipped'* || $line == *'(Disabled)'* ]]; then
          failed=$((failed + 1))
        fi
      fi
      printf '%s\n' "$line" >&3
      line=''
    elif (($? > 128)); then
      line+=$part # timed out inside a line: the rest comes with the next read
    else
      [[ -z $line$part ]] || printf '%s\n' "$line$part" >&3
      return 0
    fi
    if ((SECONDS >= next)); then
      echo "ctest: $finished/$total finished, $failed failed"
      next=$((SECONDS + ctest_progress_seconds))
    fi
  done 3>"$1"
}
