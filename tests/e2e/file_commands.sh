#!/usr/bin/env bash
# Item commands in the window (CI smoke): two files selected in the tree,
# Delete: their rows go, the "Trash" card completes and the files are in
# the test home's trash; the palette's "Copy to…", answered through the
# dialog hook with a folder of the snapshot: the card completes and the
# copy is on disk and in the tree.
source "$(dirname "$0")/lib.sh"
require_display_tools
run_under_xvfb "$@"
fresh_environment

mkdir -p "$WORK/tree/docs" "$WORK/tree/dst"
head -c 30000 /dev/zero >"$WORK/tree/docs/a.txt"
head -c 20000 /dev/zero >"$WORK/tree/docs/b.txt"
head -c 10000 /dev/zero >"$WORK/tree/docs/keep.txt"
head -c 10 /dev/zero >"$WORK/tree/dst/old.txt"
"$QVTOOL" save "$WORK/tree" "$WORK/tree.fssz" >/dev/null 2>&1
echo "$WORK/tree/dst" >"$WORK/answers"
export QUORVAN_DIALOG_ANSWERS=$WORK/answers

probe=$WORK/probe.jsonl
start_quorvan "$probe" --portable-dir "$WORK/portable" --snapshot "$WORK/tree.fssz"
rows_have() { echo "any(w['role'] == 'row' and w['label'] == '$1' for w in p['widgets'])"; }
row_count() { echo "sum(1 for w in p['widgets'] if w['role'] == 'row' and w['label'] == '$1')"; }
task_done() { echo "any(t['name'] == '$1' and t['outcome'] == 'task-completed' for t in p['tasks'])"; }
probe_wait "$probe" 20 "p['idle'] and $(rows_have docs)" >/dev/null ||
  { echo "FAIL: the tree shows no rows"; tail -1 "$probe"; cat "$WORK/stderr.txt"; exit 1; }
wid=$(window_id)
xdotool key --window "$wid" Down
xdotool key --window "$wid" Right
line=$(probe_wait "$probe" 10 "p['idle'] and $(rows_have a.txt) and $(rows_have b.txt)") ||
  { echo "FAIL: docs did not expand"; tail -1 "$probe"; exit 1; }

# A click on a.txt, a Ctrl+click adds b.txt.
xdotool windowfocus --sync "$wid" 2>/dev/null || true
read -r x y < <(widget_centre "$line" a.txt)
xdotool mousemove --window "$wid" "$x" "$y" click 1
probe_wait "$probe" 10 "p['idle'] and any(w['role'] == 'row' and w['label'] == 'a.txt' and w['selected'] for w in p['widgets'])" >/dev/null
read -r x y < <(widget_centre "$line" b.txt)
xdotool mousemove --window "$wid" "$x" "$y" keydown ctrl click 1 keyup ctrl
probe_wait "$probe" 10 "p['idle'] and sum(1 for w in p['widgets'] if w['role'] == 'row' and w['selected'] and w['label'] in ('a.txt', 'b.txt')) == 2" >/dev/null ||
  { echo "FAIL: a.txt and b.txt are not both selected"; tail -1 "$probe"; exit 1; }
xdotool key --window "$wid" Delete
probe_wait "$probe" 20 "p['idle'] and $(task_done task-trash) and not $(rows_have a.txt) and not $(rows_have b.txt) and $(rows_have keep.txt)" >/dev/null ||
  { echo "FAIL: Delete did not trash the two rows"; tail -1 "$probe"; cat "$WORK/stderr.txt"; exit 1; }
[[ -f "$XDG_DATA_HOME/Trash/files/a.txt" && -f "$XDG_DATA_HOME/Trash/files/b.txt" && ! -e "$WORK/tree/docs/a.txt" ]] ||
  { echo "FAIL: the files are not in the test trash"; ls -R "$XDG_DATA_HOME" "$WORK/tree"; exit 1; }
echo "ok: Delete moves the two selected files to the trash"

# click_row LABEL: moves onto the row where the newest frame shows it,
# waits until it is hovered, clicks.
click_row() {
  local line x y
  line=$(tail -1 "$probe")
  read -r x y < <(widget_centre "$line" "$1")
  xdotool mousemove --window "$wid" "$x" "$y"
  probe_wait "$probe" 10 "any(w['role'] == 'row' and w['label'] == '$1' and w['hovered'] for w in p['widgets'])" >/dev/null
  xdotool click 1
}
click_row keep.txt
probe_wait "$probe" 10 "p['idle'] and any(w['role'] == 'row' and w['label'] == 'keep.txt' and w['selected'] for w in p['widgets'])" >/dev/null ||
  { echo "FAIL: a click did not select keep.txt"; tail -1 "$probe"; exit 1; }
xdotool key --window "$wid" ctrl+shift+p
probe_wait "$probe" 10 'any(w["role"] == "text_field" and w["focused"] for w in p["widgets"])' >/dev/null ||
  { echo "FAIL: the palette did not open"; exit 1; }
xdotool type --window "$wid" --delay 30 "copy to"
probe_wait "$probe" 10 "any(w['role'] == 'menu_item' and w['label'] == 'Copy to…' and w['enabled'] for w in p['widgets'])" >/dev/null ||
  { echo "FAIL: the palette offers no Copy to…"; tail -1 "$probe"; exit 1; }
# "Copy path" ranks first: Down chooses "Copy to…".
tail -1 "$probe" | python3 -c 'import json, sys
p = json.loads(sys.stdin.read())
sys.exit(0 if any(w["label"] == "Copy to…" and w["selected"] for w in p["widgets"]) else 1)' ||
  xdotool key --window "$wid" Down
probe_wait "$probe" 10 "any(w['label'] == 'Copy to…' and w['selected'] for w in p['widgets'])" >/dev/null ||
  { echo "FAIL: Copy to… cannot be chosen"; tail -1 "$probe"; exit 1; }
xdotool key --window "$wid" Return
probe_wait "$probe" 20 "p['idle'] and $(task_done task-copy)" >/dev/null ||
  { echo "FAIL: the copy did not complete"; tail -1 "$probe"; cat "$WORK/stderr.txt"; exit 1; }
cmp "$WORK/tree/docs/keep.txt" "$WORK/tree/dst/keep.txt" || { echo "FAIL: no copy on disk"; exit 1; }
click_row dst
probe_wait "$probe" 10 "p['idle'] and any(w['role'] == 'row' and w['label'] == 'dst' and w['selected'] for w in p['widgets'])" >/dev/null
xdotool key --window "$wid" Right
probe_wait "$probe" 10 "p['idle'] and $(rows_have old.txt) and $(row_count keep.txt) == 2" >/dev/null ||
  { echo "FAIL: the copy is not in the tree"; tail -1 "$probe"; exit 1; }
[[ -n "${QUORVAN_E2E_KEEP:-}" ]] && screenshot "$QUORVAN_E2E_KEEP/file-commands.png"
echo "ok: Copy to… from the palette copies into a folder of the snapshot"
echo "ok: file commands"
