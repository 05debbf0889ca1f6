#!/usr/bin/env bash
# The window's smoke test (CI, about a minute): no display, command line,
# the welcome screen against its golden, a snapshot made by qvtool opened
# at start, a corrupt one failing only its load card, idle CPU, and Close
# leaving the settings file.
source "$(dirname "$0")/lib.sh"
require_display_tools

if [[ -z "${QUORVAN_E2E_INNER:-}" ]]; then
  # Without X first. No locale variables: the language falls back to en-US
  # without a word, so the error is all the program says.
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LANG "$QUORVAN" 2>&1) &&
    status=0 || status=$?
  [[ $status -eq 1 ]] || { echo "FAIL: no display exited $status"; exit 1; }
  [[ "$out" == "Error: Failed to open the window: "* && "$out" != *$'\n'* ]] ||
    { echo "FAIL: no display said: $out"; exit 1; }
  "$QUORVAN" --help | grep -q "Directory size analyzer" || { echo "FAIL: --help"; exit 1; }
  "$QUORVAN" --snapshot >/dev/null 2>&1 && status=0 || status=$?
  [[ $status -eq 2 ]] || { echo "FAIL: a missing option value exited $status"; exit 1; }
  warn=$(env -u DISPLAY QUORVAN_LOG='info,x=loud' "$QUORVAN" 2>&1 || true)
  grep -q "^warning: invalid logging spec 'loud', ignoring it$" <<<"$warn" || { echo "FAIL: log warnings: $warn"; exit 1; }
  echo "ok: without a display, command line, log warnings"
fi
run_under_xvfb "$@"
fresh_environment

# 1. Welcome screen, idle CPU, Close.
portable=$WORK/portable
start=$(date +%s.%N)
start_quorvan "$WORK/probe1.jsonl" --portable-dir "$portable"
line=$(probe_wait "$WORK/probe1.jsonl" 20 'p["idle"] and any(w["label"] == "Close" for w in p["widgets"])')
echo "first idle frame after $(python3 -c "import sys,time; print(round(time.time() - float(sys.argv[1]), 2))" "$start") s"
screenshot "$WORK/welcome.png"
mask_sidebar_rows "$WORK/welcome.png" "$line"
compare_golden "$WORK/welcome.png" welcome

t0=$(cpu_ticks "$QPID")
sleep 3
t1=$(cpu_ticks "$QPID")
hz=$(getconf CLK_TCK)
# A sanitizer build's idle frames cost several times a release build's:
# there the figure is shown, not checked.
python3 -c 'import sys; t, hz, checked = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3] == ""; pct = 100.0 * t / hz / 3; print(f"idle CPU {pct:.1f} %" + ("" if checked else " (sanitizer build: not checked)")); sys.exit(0 if pct < 3 or not checked else 1)' \
  "$((t1 - t0))" "$hz" "${QUORVAN_E2E_SANITIZED:-}" || { echo "FAIL: the idle window uses CPU"; exit 1; }

# Without a window manager a title-bar drag moves the window itself (the
# point is below the toolbar items centred in the bar).
wid=$(window_id)
read -r wx wy < <(python3 -c 'import json, sys; w = json.loads(sys.argv[1])["window"]; print(int(w["x"]), int(w["y"]))' "$line")
xdotool mousemove --window "$wid" 760 42 mousedown 1
for _ in 1 2 3 4 5; do xdotool mousemove_relative -- 24 12; done
probe_wait "$WORK/probe1.jsonl" 10 "abs(p['window']['x'] - $((wx + 120))) <= 2 and abs(p['window']['y'] - $((wy + 60))) <= 2" >/dev/null ||
  { echo "FAIL: a title-bar drag did not move the window by (120, 60)"; tail -1 "$WORK/probe1.jsonl"; exit 1; }
xdotool mouseup 1
echo "ok: a title-bar drag moves the window"

read -r x y < <(widget_centre "$line" Close)
xdotool mousemove --window "$wid" "$x" "$y"
probe_wait "$WORK/probe1.jsonl" 10 'any(w["label"] == "Close" and w["hovered"] for w in p["widgets"])' >/dev/null
xdotool click 1
wait_exit "$QPID" 10 && status=0 || status=$?
[[ $status -eq 0 ]] || { echo "FAIL: Close exited $status"; cat "$WORK/stderr.txt"; exit 1; }
[[ -f "$portable/settings/quorvan.settings" ]] || { echo "FAIL: no settings file"; exit 1; }
[[ -d "$portable/snapshots" ]] || { echo "FAIL: no portable snapshots folder"; exit 1; }
stored=$(setting "$portable/settings/quorvan.settings" app_prefs)
[[ "$stored" == "$DEFAULT_APP_PREFS" ]] || { echo "FAIL: app_prefs after a first run: $stored"; exit 1; }
echo "ok: welcome, idle, Close, settings with the default preferences"

# 2. A snapshot saved by qvtool opens at start.
mkdir -p "$WORK/tree/sub"
printf 'hello' >"$WORK/tree/a.txt"
printf 'world!' >"$WORK/tree/sub/b.txt"
"$QVTOOL" save "$WORK/tree" "$WORK/tree.fssz" >/dev/null 2>&1
start_quorvan "$WORK/probe2.jsonl" --snapshot "$WORK/tree.fssz"
probe_wait "$WORK/probe2.jsonl" 20 \
  "any(s['slot'] == 0 and s['root'] == '$WORK/tree' and s['nodes'] == 4 for s in p.get('snapshots', []))" >/dev/null
xdotool key --window "$(window_id)" ctrl+q || true
kill "$QPID" 2>/dev/null || true
wait "$QPID" 2>/dev/null || true
echo "ok: snapshot opened at start"

# 3. A corrupt snapshot at start fails only its load card: the window stays
#    and Close exits 0.
printf 'not a snapshot' >"$WORK/corrupt.fssz"
start_quorvan "$WORK/probe3.jsonl" --portable-dir "$WORK/portable3" --snapshot "$WORK/corrupt.fssz"
probe_wait "$WORK/probe3.jsonl" 20 \
  "any(t['name'] == 'task-load' and t['outcome'] == 'task-failed' for t in p.get('tasks', [])) and not p['snapshots']" \
  >/dev/null || { cat "$WORK/stderr.txt"; exit 1; }
close_with_button "$WORK/probe3.jsonl"
echo "ok: a corrupt snapshot at start fails its card, Close exits 0"
