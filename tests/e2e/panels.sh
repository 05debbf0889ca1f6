#!/usr/bin/env bash
# The panels in the window (full set). Tasks: a snapshot opened with
# --snapshot leaves its finished load card; Ctrl+Shift+T shows the panel
# (golden of its header; the load card's title checked as text); View log opens
# the log, Copy puts its text on the clipboard (the label line, then the
# start time in UTC), Escape closes it. Grouping: a folder of names the
# extension rule is about, scanned into a snapshot; "Show extensions
# panel" from the palette lists All files, .txt, No extension and .gz with
# their sums and .txt filters the views; at 800 points with the sidebar
# shown it shares one column with the tasks panel. Memory: the window lists the
# snapshot's components and a total equal to the sum of its rows.
source "$(dirname "$0")/lib.sh"
require_display_tools
run_under_xvfb "$@"
fresh_environment

# A fixed place: the load card's title shows the snapshot's root (golden).
tree=/tmp/quorvan-e2e-panels/names
rm -rf /tmp/quorvan-e2e-panels
mkdir -p "$tree/x.d"
head -c 100 /dev/zero >"$tree/a.TXT"
head -c 200 /dev/zero >"$tree/b.txt"
head -c 5 /dev/zero >"$tree/c.tar.gz"
head -c 40 /dev/zero >"$tree/.profile"
head -c 10 /dev/zero >"$tree/name."
head -c 20 /dev/zero >"$tree/README"
head -c 300 /dev/zero >"$tree/Ärger.TXT"
head -c 30 /dev/zero >"$tree/x.d/y"
"$QVTOOL" save "$tree" "$WORK/names.fssz" >/dev/null 2>&1
rm -rf /tmp/quorvan-e2e-panels

probe=$WORK/probe.jsonl
start_quorvan "$probe" --portable-dir "$WORK/portable" --snapshot "$WORK/names.fssz"
has() { echo "any(w['label'] == '$1' for w in p['widgets'])"; }
probe_wait "$probe" 20 "p['idle'] and any(t['name'] == 'task-load' and t['outcome'] == 'task-completed' for t in p['tasks'])" >/dev/null ||
  { echo "FAIL: the load did not finish"; tail -1 "$probe"; cat "$WORK/stderr.txt"; exit 1; }
hide_sidebar "$probe" || exit 1
wid=$(window_id)
xdotool windowfocus --sync "$wid" 2>/dev/null || true

# Tasks.
xdotool key --window "$wid" ctrl+shift+t
line=$(probe_wait "$probe" 10 "p['idle'] and any(w['label'].startswith('Load ') for w in p['widgets']) and $(has 'View log') and $(has 'Clear finished')") ||
  { echo "FAIL: Ctrl+Shift+T did not show the load card"; tail -1 "$probe"; exit 1; }
echo "ok: Ctrl+Shift+T shows the finished load card"
# The card's title names the volume by its device, which differs from
# machine to machine: its text is checked here, and the golden holds the
# panel's header alone.
python3 -c '
import json, sys
p = json.loads(sys.argv[1])
assert any(w["label"].startswith("Load ") and w["label"].endswith(" (/tmp/quorvan-e2e-panels/names)") for w in p["widgets"])' "$line" ||
  { echo "FAIL: the load card does not name the snapshot's root"; exit 1; }
echo "ok: the load card names the snapshot's root"
read -r x0 y0 < <(python3 -c '
import json, sys
p = json.loads(sys.argv[1])
w = next(w for w in p["widgets"] if w["role"] == "label" and w["label"] == "Tasks")
print(int(w["rect"][0]) - 11, int(w["rect"][1]) - 13)' "$line")
screenshot "$WORK/shot.png"
cp "$WORK/shot.png" "${QUORVAN_E2E_KEEP:-$WORK}/panels-shot.png" 2>/dev/null || true
convert "$WORK/shot.png" -crop "340x40+$x0+$y0" +repage "$WORK/task-cards.png"
compare_golden "$WORK/task-cards.png" task-cards

read -r x y < <(widget_centre "$line" 'View log')
xdotool mousemove --window "$wid" "$x" "$y"
probe_wait "$probe" 10 "any(w['label'] == 'View log' and w['hovered'] for w in p['widgets'])" >/dev/null
xdotool click --window "$wid" 1
line=$(probe_wait "$probe" 10 "p['idle'] and $(has 'Copy to clipboard')") ||
  { echo "FAIL: View log did not open the log"; tail -1 "$probe"; exit 1; }
read -r x y < <(widget_centre "$line" 'Copy to clipboard')
xdotool mousemove --window "$wid" "$x" "$y"
probe_wait "$probe" 10 "any(w['label'] == 'Copy to clipboard' and w['hovered'] for w in p['widgets'])" >/dev/null
xdotool click --window "$wid" 1
probe_wait "$probe" 10 "p['idle']" >/dev/null
copied=$(xclip -o -selection clipboard 2>/dev/null || true)
first=$(printf '%s\n' "$copied" | head -1)
[[ "$first" == "$WORK/names.fssz" ]] || { echo "FAIL: the copied log starts with '$first'"; exit 1; }
printf '%s\n' "$copied" | grep -Eq '^Started: [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} UTC$' ||
  { echo "FAIL: no start time in the copied log:"; printf '%s\n' "$copied"; exit 1; }
echo "ok: Copy puts the log on the clipboard"
xdotool key --window "$wid" Escape
probe_wait "$probe" 10 "p['idle'] and not $(has 'Copy to clipboard')" >/dev/null ||
  { echo "FAIL: Escape did not close the log"; tail -1 "$probe"; exit 1; }
echo "ok: Escape closes the log"

# Grouping.
xdotool key --window "$wid" ctrl+shift+p
probe_wait "$probe" 10 "any(w['role'] == 'text_field' and w['focused'] for w in p['widgets'])" >/dev/null
xdotool type --window "$wid" --delay 30 "extensions panel"
probe_wait "$probe" 10 "$(has 'Show extensions panel')" >/dev/null
xdotool key --window "$wid" Return
rows_are() {
  python3 -c '
import json, sys
p = json.loads(sys.argv[1])
xs = [w for w in p["widgets"] if w["role"] == "button" and w["label"] in ("All files", ".txt", "No extension", ".gz")]
xs.sort(key=lambda w: w["rect"][1])
print(" | ".join(w["label"] for w in xs))' "$1"
}
line=$(probe_wait "$probe" 10 "p['idle'] and $(has '.txt') and $(has '.gz') and $(has 'No extension')") ||
  { echo "FAIL: the extensions panel shows no rows"; tail -1 "$probe"; exit 1; }
order=$(rows_are "$line")
[[ "$order" == "All files | .txt | No extension | .gz" ]] || { echo "FAIL: rows $order"; exit 1; }
echo "ok: the extension rows are $order"
read -r x y < <(widget_centre "$line" '.txt')
xdotool mousemove --window "$wid" "$x" "$y"
probe_wait "$probe" 10 "any(w['label'] == '.txt' and w['hovered'] for w in p['widgets'])" >/dev/null
xdotool click --window "$wid" 1
probe_wait "$probe" 10 "p['idle'] and any(w['role'] == 'row' and w['label'] == 'b.txt' for w in p['widgets']) and not any(w['role'] == 'row' and w['label'] == 'README' for w in p['widgets'])" >/dev/null ||
  { echo "FAIL: .txt did not filter the tree"; tail -1 "$probe"; exit 1; }
echo "ok: .txt filters the views"

# Narrow window: with the sidebar back, the extensions and tasks panels at
# 800 points would go below their minimums side by side, so they share one
# column, the extensions panel above the tasks panel, all inside the window.
line=$(probe_wait "$probe" 10 "p['idle']")
read -r width height < <(python3 -c 'import json, sys; w = json.loads(sys.argv[1])["window"]; print(int(w["width"]), int(w["height"]))' "$line")
xdotool key --window "$wid" ctrl+b
xdotool windowsize "$wid" 800 480
line=$(probe_wait "$probe" 10 "p['idle'] and p['window']['width'] == 800 and $(has 'Locations') and $(has 'Extensions') and $(has 'Clear finished')") ||
  { echo "FAIL: the three panels are not all shown at 800 points"; tail -1 "$probe"; exit 1; }
python3 - "$line" <<'EOF' || exit 1
import json, sys
p = json.loads(sys.argv[1])
def rect(label):
    return next(w["rect"] for w in p["widgets"] if w["label"] == label and w["role"] in ("button", "label"))
tab, clear, side = rect("Extensions"), rect("Clear finished"), rect("Locations")
if not (tab[3] <= clear[1] and abs(tab[0] - clear[0]) < 200 and max(tab[2], clear[2]) <= 800 and side[2] < tab[0]):
    print("FAIL: not one column: tab", tab, "clear", clear, "sidebar", side)
    sys.exit(1)
print("ok: at 800 points the extensions and tasks panels share one column")
EOF
xdotool key --window "$wid" ctrl+b
xdotool windowsize "$wid" "$width" "$height"
probe_wait "$probe" 10 "p['idle'] and p['window']['width'] == $width and not $(has 'Locations')" >/dev/null ||
  { echo "FAIL: the window did not return to $width points without the sidebar"; tail -1 "$probe"; exit 1; }

# Memory.
xdotool key --window "$wid" ctrl+shift+p
probe_wait "$probe" 10 "any(w['role'] == 'text_field' and w['focused'] for w in p['widgets'])" >/dev/null
xdotool type --window "$wid" --delay 30 "memory"
probe_wait "$probe" 10 "$(has 'Memory…')" >/dev/null
xdotool key --window "$wid" Return
line=$(probe_wait "$probe" 10 "p['idle'] and $(has 'Snapshot: nodes') and $(has 'Total (estimated):')") ||
  { echo "FAIL: the memory window shows no snapshot rows"; tail -1 "$probe"; exit 1; }
python3 - "$line" <<'EOF' || exit 1
import json, re, sys
p = json.loads(sys.argv[1])
units = {"B": 1, "KiB": 1024, "MiB": 1024 ** 2, "GiB": 1024 ** 3}
labels = [w for w in p["widgets"] if w["role"] == "label"]
def size(text):
    m = re.fullmatch(r"([0-9.]+) (B|KiB|MiB|GiB)", text)
    return float(m.group(1)) * units[m.group(2)] if m else None
rows, total = [], None
for a, b in zip(labels, labels[1:]):
    if size(b["label"]) is None:
        continue
    if a["label"] == "Total (estimated):":
        total = size(b["label"])
    elif a["label"].startswith(("Snapshot: ", "Node list", "View state", "Extension groups", "Duplicate groups", "Search result")):
        rows.append(size(b["label"]))
# Sizes shown with one decimal: the sum of the shown rows is near the total.
if total is None or not rows or abs(sum(rows) - total) > 0.06 * 1024 * len(rows) + 0.001 * total:
    print("FAIL: total", total, "rows", rows)
    sys.exit(1)
print("ok: the memory total", total, "equals its", len(rows), "rows")
EOF

close_with_button "$probe"
echo "ok: panels"
