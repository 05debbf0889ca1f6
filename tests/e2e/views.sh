#!/usr/bin/env bash
# The tree and list views (CI smoke): a snapshot saved by qvtool opens in
# the tree; Right expands a folder (golden), typing "rep" focuses
# "report.txt" (its crumbs show it), Ctrl+2 shows the list, a click on the
# Size title flips the order, Enter on a folder opens it: "Search all
# locations" becomes a link and the crumbs end in the folder (golden).
source "$(dirname "$0")/lib.sh"
require_display_tools
run_under_xvfb "$@"
fresh_environment

mkdir -p "$WORK/tree/docs" "$WORK/tree/src/lib"
head -c 30000 /dev/zero >"$WORK/tree/docs/report.txt"
head -c 9000 /dev/zero >"$WORK/tree/docs/readme.md"
head -c 2000 /dev/zero >"$WORK/tree/src/main.c"
head -c 500 /dev/zero >"$WORK/tree/src/lib/util.c"
head -c 100 /dev/zero >"$WORK/tree/notes.txt"
"$QVTOOL" save "$WORK/tree" "$WORK/tree.fssz" >/dev/null 2>&1

probe=$WORK/probe.jsonl
start_quorvan "$probe" --portable-dir "$WORK/portable" --snapshot "$WORK/tree.fssz"
rows_have() { echo "any(w['role'] == 'row' and w['label'] == '$1' for w in p['widgets'])"; }
crumb_is() { echo "any(w['role'] in ('label', 'link') and w['label'] == '$1' and w['rect'][1] < 80 for w in p['widgets'])"; }
probe_wait "$probe" 20 "p['idle'] and $(rows_have docs) and $(rows_have src)" >/dev/null ||
  { echo "FAIL: the tree shows no rows"; tail -1 "$probe"; cat "$WORK/stderr.txt"; exit 1; }
hide_sidebar "$probe" || exit 1
wid=$(window_id)

# Down to the first folder, Right expands it.
xdotool key --window "$wid" Down
xdotool key --window "$wid" Right
probe_wait "$probe" 10 "p['idle'] and $(rows_have report.txt) and $(rows_have readme.md)" >/dev/null ||
  { echo "FAIL: Right did not expand docs"; tail -1 "$probe"; exit 1; }
screenshot "$WORK/tree-expanded.png"
compare_golden "$WORK/tree-expanded.png" tree-expanded
echo "ok: Right expands a folder"

xdotool type --window "$wid" rep
probe_wait "$probe" 10 "p['idle'] and $(crumb_is report.txt)" >/dev/null ||
  { echo "FAIL: typing rep did not focus report.txt"; tail -1 "$probe"; exit 1; }
echo "ok: type-ahead focuses report.txt"

xdotool key --window "$wid" ctrl+2
line=$(probe_wait "$probe" 10 "p['idle'] and $(crumb_is 'Search all locations') and $(rows_have main.c)") ||
  { echo "FAIL: Ctrl+2 did not show the list"; tail -1 "$probe"; exit 1; }
first_row() {
  python3 -c '
import json, sys
p = json.loads(sys.argv[1])
rows = [w for w in p["widgets"] if w["role"] == "row" and w["rect"][1] > 60]
rows.sort(key=lambda w: w["rect"][1])
print(rows[0]["label"] if rows else "")' "$1"
}
before=$(first_row "$line")
read -r x y < <(widget_centre "$line" Size button)
xdotool mousemove --window "$wid" "$x" "$y"
probe_wait "$probe" 10 "any(w['label'] == 'Size' and w['role'] == 'button' and w['hovered'] for w in p['widgets'])" >/dev/null
xdotool click --window "$wid" 1
line=$(probe_wait "$probe" 10 "p['idle'] and $(rows_have main.c) and sorted([w for w in p['widgets'] if w['role'] == 'row' and w['rect'][1] > 60], key=lambda w: w['rect'][1])[0]['label'] != '$before'") ||
  { echo "FAIL: a click on Size did not change the order (first row $before)"; tail -1 "$probe"; exit 1; }
echo "ok: the Size title sorts (first row $before, then $(first_row "$line"))"

read -r x y < <(widget_centre "$line" src)
xdotool mousemove --window "$wid" "$x" "$y"
probe_wait "$probe" 10 "any(w['role'] == 'row' and w['label'] == 'src' and w['hovered'] for w in p['widgets'])" >/dev/null
src_selected="p['idle'] and any(w['role'] == 'row' and w['label'] == 'src' and w['selected'] for w in p['widgets'])"
xdotool click --window "$wid" 1
# Under heavy load the window now and then never receives this click (the
# hovered row takes neither the focus nor the selection, which any click
# on it does): a second click then, never when the first one arrived.
if ! probe_wait "$probe" 5 "$src_selected" >/dev/null; then
  # The window's latest state (probe_wait would also match older lines).
  if python3 -c '
import json, sys
p = json.loads(sys.argv[1])
rows = [w for w in p["widgets"] if w["role"] == "row" and w["label"] == "src"]
sys.exit(0 if p["idle"] and p["focused"] != "src" and rows and rows[0]["hovered"] and not rows[0]["selected"] else 1)' \
    "$(tail -1 "$probe")"; then
    echo "note: the click on src did not arrive; clicking again"
    xdotool click --window "$wid" 1
  fi
  probe_wait "$probe" 10 "$src_selected" >/dev/null ||
    { echo "FAIL: a click did not select src"; tail -1 "$probe"; exit 1; }
fi
xdotool key --window "$wid" Return
probe_wait "$probe" 10 "p['idle'] and any(w['role'] == 'link' and w['label'] == 'Search all locations' for w in p['widgets']) and $(crumb_is src) and $(rows_have lib)" >/dev/null ||
  { echo "FAIL: Enter on src did not open it"; tail -1 "$probe"; exit 1; }
screenshot "$WORK/list-bar.png"
compare_golden "$WORK/list-bar.png" list-bar
echo "ok: Enter opens a folder in the list"

close_with_button "$probe"
echo "ok: views"
