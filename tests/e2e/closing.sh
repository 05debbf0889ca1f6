#!/usr/bin/env bash
# Opening an archive and the prompt before closing: Ctrl+O with the dialog
# answers file scans a fixture zip; Ctrl+Q shows the unsaved-snapshots
# prompt, Escape keeps the window; Ctrl+Q then S writes exactly one
# snapshot file into the snapshot folder and exits 0; with N nothing is
# written and it exits 0.
source "$(dirname "$0")/lib.sh"
require_display_tools
run_under_xvfb "$@"
fresh_environment

mkdir -p "$WORK/tree/d"
printf 'alpha' >"$WORK/tree/d/a"
printf 'bb' >"$WORK/tree/b"
(cd "$WORK/tree" && zip -qr "$WORK/fixture.zip" d b)
snapshots=$XDG_DATA_HOME/Quorvan/snapshots

# run_until_prompt NAME: starts the window, opens the fixture through
# Ctrl+O and waits for its scan; then Ctrl+Q and the prompt.
run_until_prompt() {
  local name=$1
  export QUORVAN_DIALOG_ANSWERS=$WORK/$name.answers
  printf '%s\n' "$WORK/fixture.zip" >"$QUORVAN_DIALOG_ANSWERS"
  start_quorvan "$WORK/$name.jsonl"
  probe_wait "$WORK/$name.jsonl" 20 'p["idle"] and any(w["label"] == "Close" for w in p["widgets"])' >/dev/null
  wid=$(window_id)
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
  xdotool key --window "$wid" ctrl+o
  probe_wait "$WORK/$name.jsonl" 20 \
    "any(s['root'] == '$WORK/fixture.zip' and s['nodes'] >= 4 for s in p.get('snapshots', [])) and any(t['name'] == 'task-scan' and t['outcome'] == 'task-completed' for t in p['tasks'])" \
    >/dev/null || { echo "FAIL: Ctrl+O did not scan the fixture zip"; cat "$WORK/stderr.txt"; exit 1; }
  grep -q '"kind":"open"' "$QUORVAN_DIALOG_ANSWERS.requests" ||
    { echo "FAIL: no open-file request logged"; exit 1; }
  xdotool key --window "$wid" ctrl+q
  probe_wait "$WORK/$name.jsonl" 10 'any(w["label"] == "Save changes before closing?" for w in p["widgets"]) or any(w["role"] == "button" and w["label"] == "Don’t Save" for w in p["widgets"])' \
    >/dev/null || { echo "FAIL: Ctrl+Q did not show the prompt"; exit 1; }
}

run_until_prompt escape
echo "ok: Ctrl+O scans the zip; Ctrl+Q shows the prompt"
xdotool key --window "$wid" Escape
probe_wait "$WORK/escape.jsonl" 10 'not any(w["label"] == "Don’t Save" for w in p["widgets"])' >/dev/null ||
  { echo "FAIL: Escape did not close the prompt"; exit 1; }
kill -0 "$QPID" 2>/dev/null || { echo "FAIL: the window closed after Escape"; exit 1; }
echo "ok: Escape keeps the window"
xdotool key --window "$wid" ctrl+q
probe_wait "$WORK/escape.jsonl" 10 'any(w["label"] == "Don’t Save" for w in p["widgets"])' >/dev/null
xdotool key --window "$wid" n
wait_exit "$QPID" 20 && status=0 || status=$?
[[ $status -eq 0 ]] || { echo "FAIL: N exited $status"; exit 1; }
[[ -z "$(ls -A "$snapshots" 2>/dev/null)" ]] || { echo "FAIL: N wrote files: $(ls "$snapshots")"; exit 1; }
echo "ok: N closes without writing"

run_until_prompt save
xdotool key --window "$wid" s
wait_exit "$QPID" 30 && status=0 || status=$?
[[ $status -eq 0 ]] || { echo "FAIL: S exited $status"; cat "$WORK/stderr.txt"; exit 1; }
count=$(find "$snapshots" -maxdepth 1 -name '*.fssz' | wc -l)
partial=$(find "$snapshots" -maxdepth 1 -name '*.fssz-partial-*' | wc -l)
[[ $count -eq 1 && $partial -eq 0 ]] || { echo "FAIL: S left $count snapshot files, $partial partial: $(ls -A "$snapshots")"; exit 1; }
echo "ok: S writes exactly one snapshot file and exits 0"
