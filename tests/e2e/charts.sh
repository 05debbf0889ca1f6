#!/usr/bin/env bash
# The treemap and the ring chart: big/ holds 90 % of the bytes. Ctrl+3
# shows the treemap (golden); a click at the chart's centre zooms into big
# (after the transition the crumbs end in "big"); Escape zooms out again;
# Ctrl+4 shows the ring chart of big (golden); a click at its centre
# zooms out.
source "$(dirname "$0")/lib.sh"
require_display_tools
run_under_xvfb "$@"
fresh_environment

# big/ takes its 90 % as allocated blocks: a hundred one-byte files (too
# small to draw) beside movie.bin, so the chart's centre lies on big itself.
mkdir -p "$WORK/tree/big" "$WORK/tree/docs"
head -c 102400 /dev/zero >"$WORK/tree/big/movie.bin"
for i in $(seq 1 100); do printf x >"$WORK/tree/big/part$i"; done
head -c 40000 /dev/zero >"$WORK/tree/docs/report.txt"
head -c 16000 /dev/zero >"$WORK/tree/notes.txt"
"$QVTOOL" save "$WORK/tree" "$WORK/tree.fssz" >/dev/null 2>&1

probe=$WORK/probe.jsonl
start_quorvan "$probe" --portable-dir "$WORK/portable" --snapshot "$WORK/tree.fssz"
crumb_is() { echo "any(w['role'] in ('label', 'link') and w['label'] == '$1' and w['rect'][1] < 80 for w in p['widgets'])"; }
last_crumb() {
  python3 -c '
import json, sys
p = json.loads(sys.argv[1])
crumbs = [w for w in p["widgets"] if w["role"] in ("label", "link", "row") and w["rect"][1] < 80]
crumbs.sort(key=lambda w: w["rect"][0])
print(crumbs[-1]["label"] if crumbs else "")' "$1"
}
cell_is() { echo "any(w['role'] == 'button' and w['label'] == '$1' for w in p['widgets'])"; }
probe_wait "$probe" 20 "p['idle'] and any(w['role'] == 'row' and w['label'] == 'big' for w in p['widgets'])" >/dev/null ||
  { echo "FAIL: the snapshot did not open"; tail -1 "$probe"; cat "$WORK/stderr.txt"; exit 1; }
hide_sidebar "$probe" || exit 1
wid=$(window_id)
read -r width height < <(xdotool getwindowgeometry --shell "$wid" | awk -F= '/WIDTH/{w=$2} /HEIGHT/{h=$2} END{print w, h}')

xdotool mousemove --window "$wid" 20 20
xdotool key --window "$wid" ctrl+3
probe_wait "$probe" 10 "p['idle'] and $(cell_is big) and $(cell_is movie.bin)" >/dev/null ||
  { echo "FAIL: Ctrl+3 did not show the treemap"; tail -1 "$probe"; exit 1; }
screenshot "$WORK/treemap.png"
cp "$WORK/treemap.png" "${QUORVAN_E2E_KEEP:-$WORK}/" 2>/dev/null || true
compare_golden "$WORK/treemap.png" treemap
echo "ok: Ctrl+3 shows the treemap"

# A click at the chart's centre (in big) zooms into big with a transition.
line=$(tail -1 "$probe")
read -r cx cy < <(python3 -c '
import json, sys
p = json.loads(sys.argv[1])
cells = [w["rect"] for w in p["widgets"] if w["role"] == "button" and w["rect"][1] > 80]
print(int((min(r[0] for r in cells) + max(r[2] for r in cells)) / 2), int((min(r[1] for r in cells) + max(r[3] for r in cells)) / 2))' "$line")
xdotool mousemove --window "$wid" "$cx" "$cy" click 1
line=$(probe_wait "$probe" 10 "p['idle'] and $(crumb_is big) and not $(cell_is notes.txt)") ||
  { echo "FAIL: a click at the centre did not zoom into big"; tail -1 "$probe"; exit 1; }
[[ "$(last_crumb "$line")" == big ]] || { echo "FAIL: the crumbs end in $(last_crumb "$line")"; exit 1; }
echo "ok: a click at the centre zooms into big"

xdotool key --window "$wid" Escape
probe_wait "$probe" 10 "p['idle'] and $(cell_is notes.txt) and $(cell_is big)" >/dev/null ||
  { echo "FAIL: Escape did not zoom out"; tail -1 "$probe"; exit 1; }
echo "ok: Escape zooms out"

# The ring chart: it starts from the folder of the selected node (big,
# which the zoom-out left selected).
xdotool mousemove --window "$wid" 20 20
xdotool key --window "$wid" ctrl+4
line=$(probe_wait "$probe" 10 "p['idle'] and $(cell_is big) and $(cell_is movie.bin) and not $(cell_is notes.txt)") ||
  { echo "FAIL: Ctrl+4 did not show the ring chart of big"; tail -1 "$probe"; exit 1; }
screenshot "$WORK/ring.png"
cp "$WORK/ring.png" "${QUORVAN_E2E_KEEP:-$WORK}/" 2>/dev/null || true
compare_golden "$WORK/ring.png" ring
echo "ok: Ctrl+4 shows the ring chart"

# A click in the middle (the chart root's button) zooms out to the snapshot root.
read -r x y < <(python3 -c '
import json, sys
p = json.loads(sys.argv[1])
r = [w["rect"] for w in p["widgets"] if w["role"] == "button" and w["label"] == "big"][-1]
print(int((r[0] + r[2]) / 2), int((r[1] + r[3]) / 2))' "$line")
xdotool mousemove --window "$wid" "$x" "$y" click 1
line=$(probe_wait "$probe" 10 "p['idle'] and $(cell_is notes.txt)") ||
  { echo "FAIL: a click in the middle did not zoom out"; tail -1 "$probe"; exit 1; }
[[ "$(last_crumb "$line")" == tree ]] || { echo "FAIL: the crumbs end in $(last_crumb "$line")"; exit 1; }
echo "ok: a click in the middle zooms out"
