#!/usr/bin/env bash
# The locations sidebar (full set). The portable folder holds two saves of
# one folder (the older with a ".hashes" companion) and the temporary file
# of an interrupted save. The sidebar lists "Folders · 1" with two saved
# scans; Ctrl+B changes nothing while nothing is loaded; a click on the
# older scan loads it and draws it as the current row (golden of the
# group, its ages masked); "Delete snapshot…" then "Delete" removes that
# file and its ".hashes" companion and nothing else; after the load Ctrl+B hides the
# sidebar, and the choice is saved.
source "$(dirname "$0")/lib.sh"
require_display_tools
run_under_xvfb "$@"
fresh_environment

folder=$WORK/data/project
mkdir -p "$folder/docs"
head -c 3000 /dev/zero >"$folder/docs/report.pdf"
head -c 500 /dev/zero >"$folder/notes.txt"
portable=$WORK/portable
snaps=$portable/snapshots
mkdir -p "$snaps" "$portable/settings"
"$QVTOOL" save "$folder" "$snaps/older.fssz" >/dev/null
# Saved times are whole seconds: the second save must be a second later.
sleep 1.1
head -c 700 /dev/zero >"$folder/added.txt"
"$QVTOOL" save "$folder" "$snaps/newer.fssz" >/dev/null
printf 'partial' >"$snaps/.fssz-partial-e2e"
# Stored as shown (a first run saves it so), so that hiding it is what gets saved.
python3 -c 'import json, sys; json.dump({"app_prefs": sys.argv[2]}, open(sys.argv[1], "w"))' \
  "$portable/settings/quorvan.settings" "$DEFAULT_APP_PREFS"
[[ "$DEFAULT_APP_PREFS" == *show_drives_panel:true* ]] || { echo "FAIL: the default preferences hide the sidebar"; exit 1; }

probe=$WORK/probe.jsonl
start_quorvan "$probe" --portable-dir "$portable"
# Labels with their number's isolation marks (U+2068, U+2069) dropped.
plain="(lambda t: t.replace('\u2068', '').replace('\u2069', ''))"
has() { echo "any($plain(w['label']) == '$1' for w in p['widgets'])"; }
line=$(probe_wait "$probe" 30 "p['idle'] and $(has 'Folders · 1') and $(has '2 saved scans')") ||
  { echo "FAIL: the sidebar does not list the folder with two saved scans"; tail -1 "$probe"; cat "$WORK/stderr.txt"; exit 1; }
echo "ok: Folders · 1 with two saved scans"
wid=$(window_id)
xdotool windowfocus --sync "$wid" 2>/dev/null || true

# hover LINE LABEL: moves the pointer onto the last widget with that label
# (without isolation marks; a dialog's is drawn last) and waits for its
# hover. A widget that moved since LINE (a dialog placed in its second
# frame) is looked up again in the newest probe line.
hover() {
  local line=$1 x y attempt
  for attempt in 1 2 3; do
    read -r x y < <(python3 -c '
import json, sys
p = json.loads(sys.argv[1])
w = [w for w in p["widgets"] if w["label"].replace("\u2068", "").replace("\u2069", "") == sys.argv[2]][-1]
print(int((w["rect"][0] + w["rect"][2]) / 2), int((w["rect"][1] + w["rect"][3]) / 2))' "$line" "$2")
    xdotool mousemove --window "$wid" "$x" "$y"
    probe_wait "$probe" 5 "any($plain(w['label']) == '$2' and w['hovered'] for w in p['widgets'])" >/dev/null && return 0
    line=$(tail -1 "$probe")
  done
  echo "FAIL: cannot hover $2"
  return 1
}

# Ctrl+B before a load: the hover after it shows that it was handled.
xdotool key --window "$wid" ctrl+b
hover "$line" '2 saved scans' || exit 1
probe_wait "$probe" 10 "p['idle'] and $(has 'Locations')" >/dev/null ||
  { echo "FAIL: Ctrl+B hid the sidebar before a load"; exit 1; }
echo "ok: Ctrl+B does nothing before a load"

# The history: two rows below the location row, newest first.
xdotool click --window "$wid" 1
history_rows() {
  python3 -c '
import json, re, sys
p = json.loads(sys.argv[1])
age = re.compile(r"[0-9]+[smhdy]( [0-9]+[smhdy])?( •)?")
rows = [w for w in p["widgets"] if w["role"] == "button" and age.fullmatch(w["label"].replace("\u2068", "").replace("\u2069", ""))]
rows.sort(key=lambda w: w["rect"][1])
print(len(rows), *(int(v) for w in rows for v in w["rect"]))' "$1"
}
history_shown="sum(1 for w in p['widgets'] if w['role'] == 'button' and __import__('re').fullmatch('[0-9]+[smhdy]( [0-9]+[smhdy])?( •)?', $plain(w['label']))) == 2"
line=$(probe_wait "$probe" 10 "p['idle'] and $history_shown") ||
  { echo "FAIL: the chevron did not open the history"; tail -1 "$probe"; exit 1; }
read -r count nx0 ny0 nx1 ny1 ox0 oy0 ox1 oy1 < <(history_rows "$line")
xdotool mousemove --window "$wid" $(((ox0 + ox1) / 2)) $(((oy0 + oy1) / 2))
probe_wait "$probe" 10 "any(w['role'] == 'check_box' and w['label'] == 'Add to view' and $oy0 <= w['rect'][1] <= $oy1 for w in p['widgets'])" >/dev/null
xdotool click --window "$wid" 1
loaded="any(s['root'].rstrip('/') == '$folder' for s in p.get('snapshots', [])) and any(t['name'] == 'task-load' and t['outcome'] == 'task-completed' for t in p['tasks'])"
probe_wait "$probe" 30 "p['idle'] and $loaded" >/dev/null ||
  { echo "FAIL: a click on the older scan did not load it"; tail -1 "$probe"; cat "$WORK/stderr.txt"; exit 1; }
# Away from the rows, so that no row is hovered.
xdotool mousemove --window "$wid" 700 500
line=$(probe_wait "$probe" 10 "p['idle'] and $loaded and not any(w['hovered'] for w in p['widgets'] if w['rect'][0] < 300) and $history_shown") ||
  { echo "FAIL: the history is not shown after the load"; tail -1 "$probe"; exit 1; }
# The shot must show the frame the rectangles come from: a drive mounted
# meanwhile (another script's portal, say) adds a row above the group.
frame_of() { python3 -c 'import json, sys; print(json.loads(sys.argv[1])["frame"])' "$1"; }
for _ in 1 2 3 4 5; do
  screenshot "$WORK/shot.png"
  now=$(tail -1 "$probe")
  [[ "$(frame_of "$now")" == "$(frame_of "$line")" ]] && break
  line=$now
done
read -r count nx0 ny0 nx1 ny1 ox0 oy0 ox1 oy1 < <(history_rows "$line")
cp "$WORK/shot.png" "${QUORVAN_E2E_KEEP:-$WORK}/sidebar-shot.png" 2>/dev/null || true
# The current row is outlined in the link colour; the other is not.
pixel() { convert "$WORK/shot.png" -format "%[pixel:p{$1,$2}]" info:; }
older_edge=$(pixel $(((ox0 + ox1) / 2)) $((oy0 + 1)))
newer_edge=$(pixel $(((nx0 + nx1) / 2)) $((ny0 + 1)))
[[ "$older_edge" != "$newer_edge" ]] || { echo "FAIL: the loaded scan is not drawn as current ($older_edge)"; exit 1; }
echo "ok: the older scan is loaded and current"
# Its companion, written now: a load reads the companion, and this one only
# has to be deleted with its snapshot.
printf 'x' >"$snaps/older.fssz.hashes"

# Golden: the folders group from its header to the last history row, with
# the ages (the status texts of the rows) masked.
read -r gx0 gy0 gx1 gy1 lx1 ly0 ly1 < <(python3 -c '
import json, sys
p = json.loads(sys.argv[1])
h = next(w for w in p["widgets"] if w["role"] == "collapsing_header" and w["label"].replace("\u2068", "").replace("\u2069", "") == "Folders · 1")
l = next(w for w in p["widgets"] if w["role"] == "button" and w["label"] == "project")
print(*(int(v) for v in h["rect"]), int(l["rect"][2]), int(l["rect"][1]), int(l["rect"][3]))' "$line")
convert "$WORK/shot.png" -fill black \
  -draw "rectangle $((lx1 - 70)),$ly0 $lx1,$ly1" \
  -draw "rectangle $((nx0 + 40)),$ny0 $((nx1 - 30)),$ny1" \
  -draw "rectangle $((ox0 + 40)),$oy0 $((ox1 - 30)),$oy1" \
  -crop "$((gx1 - gx0))x$((oy1 + 4 - gy0))+$gx0+$gy0" +repage "$WORK/sidebar.png"
compare_golden "$WORK/sidebar.png" sidebar

# Delete the older scan from its menu.
xdotool mousemove --window "$wid" $(((ox0 + ox1) / 2)) $(((oy0 + oy1) / 2))
probe_wait "$probe" 10 "any(w['role'] == 'check_box' and w['label'] == 'Unload from view' and $oy0 <= w['rect'][1] <= $oy1 for w in p['widgets'])" >/dev/null
xdotool click --window "$wid" 3
line=$(probe_wait "$probe" 10 "p['idle'] and $(has 'Delete snapshot…')") ||
  { echo "FAIL: no Delete snapshot… in the history menu"; tail -1 "$probe"; exit 1; }
hover "$line" 'Delete snapshot…' || exit 1
xdotool click --window "$wid" 1
line=$(probe_wait "$probe" 10 "p['idle'] and $(has 'Delete snapshots?') and any(w['label'] == 'Delete' and w['enabled'] for w in p['widgets'])") ||
  { echo "FAIL: no delete dialog"; tail -1 "$probe"; exit 1; }
hover "$line" 'Delete' || exit 1
xdotool click --window "$wid" 1
probe_wait "$probe" 30 "p['idle'] and any(t['name'] == 'side-delete' and t['outcome'] == 'task-completed' for t in p['tasks']) and not $(has '2 saved scans')" >/dev/null ||
  { echo "FAIL: the deletion did not complete"; tail -1 "$probe"; exit 1; }
left=$(cd "$snaps" && ls -A | sort | tr '\n' ' ')
[[ "$left" == ".fssz-partial-e2e newer.fssz " ]] || { echo "FAIL: the snapshot folder holds: $left"; exit 1; }
echo "ok: Delete removed the older scan and its companion only"

# After a load Ctrl+B hides the sidebar.
xdotool key --window "$wid" ctrl+b
probe_wait "$probe" 10 "p['idle'] and not $(has 'Locations')" >/dev/null ||
  { echo "FAIL: Ctrl+B did not hide the sidebar after the load"; tail -1 "$probe"; exit 1; }
echo "ok: Ctrl+B hides the sidebar"
close_with_button "$probe"
stored=$(setting "$portable/settings/quorvan.settings" app_prefs)
[[ "$stored" == *"show_drives_panel:false"* ]] || { echo "FAIL: show_drives_panel not saved: $stored"; exit 1; }
echo "ok: show_drives_panel is saved"
