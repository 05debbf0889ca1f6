#!/usr/bin/env bash
# The real folder chooser without a desktop portal: scan_folder from the
# palette opens zenity's folder dialog; typing a folder into it scans that
# folder. Skipped without zenity.
source "$(dirname "$0")/lib.sh"
require_display_tools
command -v zenity >/dev/null || { echo "SKIP: no zenity"; exit 77; }
run_under_xvfb "$@"
fresh_environment
unset QUORVAN_DIALOG_ANSWERS

mkdir -p "$WORK/tree"
printf 'alpha' >"$WORK/tree/a"
printf 'beta' >"$WORK/tree/b"
start_quorvan "$WORK/probe.jsonl" --portable-dir "$WORK/portable"
choose_folder_through zenity "$WORK/tree"
echo "ok: zenity's folder chooser scans the chosen folder"
xdotool key --window "$(window_id)" ctrl+q
probe_wait "$WORK/probe.jsonl" 10 'any(w["label"] == "Don’t Save" for w in p["widgets"])' >/dev/null ||
  { echo "FAIL: no prompt for the unsaved scan"; exit 1; }
xdotool key --window "$(window_id)" n
wait_exit "$QPID" 20 && status=0 || status=$?
[[ $status -eq 0 ]] || { echo "FAIL: N exited $status"; tail -c 1500 "$WORK/probe.jsonl"; tail -20 "$WORK/stderr.txt"; exit 1; }
