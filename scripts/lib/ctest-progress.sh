# Sourced by scripts/test: runs ctest into a log and shows how far it is.

ctest_progress_seconds=30

# run_ctest LOG [ctest arguments...]: ctest's output goes to LOG, and every
# $ctest_progress_seconds one line "ctest: <finished>/<total> finished,
# <failed> failed" is read from it as it is written (ctest_progress.py). No
# process outlives ctest: the reader ends with ctest's output. Returns ctest's
# exit status.
run_ctest() {
  local log=$1
  shift
  local status=0
  ctest "$@" 2>&1 | python3 "$(dirname "${BASH_SOURCE[0]}")/ctest_progress.py" "$log" "$ctest_progress_seconds" ||
    status=${PIPESTATUS[0]}
  return "$status"
}
