#!/usr/bin/env bash
# The real folder chooser: scan_folder from the palette opens zenity's
# folder dialog; typing a path into it (Ctrl+L, the path, Return) scans
# that folder. Needs zenity; skipped without it.
source "$(dirname "$0")/lib.sh"
require_display_tools
command -v zenity >/dev/null || { echo "skip: no zenity"; exit 77; }
run_under_xvfb "$@"
fresh_environment
unset QUORVAN_DIALOG_ANSWERS

mkdir -p "$WORK/tree/d"
printf 'alpha' >"$WORK/tree/d/a"
start_quorvan "$WORK/probe.jsonl" --portable-dir "$WORK/portable"
probe_wait "$WORK/probe.jsonl" 20 'p["idle"] and any(w["label"] == "Close" for w in p["widgets"])' >/dev/null
wid=$(window_id)
xdotool windowfocus --sync "$wid" 2>/dev/null || true
xdotool key --window "$wid" ctrl+shift+p
probe_wait "$WORK/probe.jsonl" 10 'any(w["role"] == "text_field" and w["focused"] for w in p["widgets"])' >/dev/null
xdotool type --window "$wid" --delay 30 "scan folder"
probe_wait "$WORK/probe.jsonl" 10 'any(w["label"] == "Scan folder…" for w in p["widgets"])' >/dev/null ||
  { echo "FAIL: the palette does not offer Scan folder"; exit 1; }
xdotool key --window "$wid" Return

dialog=$(timeout 20 xdotool search --sync --class zenity | head -1)
[[ -n "$dialog" ]] || { echo "FAIL: no zenity window"; exit 1; }
xdotool windowactivate --sync "$dialog" 2>/dev/null || xdotool windowfocus --sync "$dialog" 2>/dev/null || true
xdotool key --window "$dialog" ctrl+l
xdotool type --window "$dialog" --delay 20 "$WORK/tree"
xdotool key --window "$dialog" Return
# The chooser may take the typed folder as the one to enter first; a second
# Return then chooses it.
probe_wait "$WORK/probe.jsonl" 5 "any(s['root'].rstrip('/') == '$WORK/tree' for s in p.get('snapshots', []))" >/dev/null ||
  xdotool key --window "$dialog" Return 2>/dev/null || true
probe_wait "$WORK/probe.jsonl" 30 \
  "any(s['root'].rstrip('/') == '$WORK/tree' for s in p.get('snapshots', []))" >/dev/null ||
  { echo "FAIL: the chosen folder was not scanned"; cat "$WORK/stderr.txt"; exit 1; }
echo "ok: zenity's folder chooser scans the typed folder"
xdotool key --window "$wid" ctrl+q
probe_wait "$WORK/probe.jsonl" 10 'any(w["label"] == "Don’t Save" for w in p["widgets"])' >/dev/null ||
  { echo "FAIL: no prompt for the unsaved scan"; exit 1; }
xdotool key --window "$wid" n
wait_exit "$QPID" 20 && status=0 || status=$?
[[ $status -eq 0 ]] || { echo "FAIL: N exited $status"; exit 1; }
