#!/usr/bin/env bash
# Menus act on what was pointed at (full set). The sidebar lists four
# favourites, the drives, two scanned folders and two folders gone since
# their scan. A right click on the second row of each group opens that
# row's menu, and its entry changes that row only: "Remove from Favorites"
# on the second favourite, "Add to Favorites" on the second drive (when
# the machine has two) and on the second folder, "Delete history (1)…" on
# the second offline folder; the settings file and the snapshot folder
# show exactly that afterwards. In a loaded scan with the folder docs
# selected, Copy path in the menu of the file inside it copies the file's
# path. Goldens: that item menu, the main menu with View and its Size
# display submenu open, and the window menu; the window menu opens inside
# the window.
source "$(dirname "$0")/lib.sh"
require_display_tools
run_under_xvfb "$@"
fresh_environment

folders=$WORK/data/folders
portable=$WORK/portable
snaps=$portable/snapshots
mkdir -p "$snaps" "$portable/settings" "$HOME/Desktop" "$HOME/Downloads"
printf 'XDG_DESKTOP_DIR="$HOME/Desktop"\nXDG_DOWNLOAD_DIR="$HOME/Downloads"\n' >"$XDG_CONFIG_HOME/user-dirs.dirs"
for name in alpha beta gamma delta; do
  mkdir -p "$folders/$name/docs"
  head -c 3000 /dev/zero >"$folders/$name/docs/report.pdf"
  head -c 500 /dev/zero >"$folders/$name/notes.txt"
  "$QVTOOL" save "$folders/$name" "$snaps/$name.fssz" >/dev/null
done
rm -rf "$folders/gamma" "$folders/delta"
python3 -c 'import json, sys; json.dump({"app_prefs": sys.argv[2]}, open(sys.argv[1], "w"))' \
  "$portable/settings/quorvan.settings" "$DEFAULT_APP_PREFS"

probe=$WORK/probe.jsonl
start_quorvan "$probe" --portable-dir "$portable"
plain="(lambda t: t.replace('\u2068', '').replace('\u2069', ''))"
has() { echo "any($plain(w['label']) == '$1' for w in p['widgets'])"; }
line=$(probe_wait "$probe" 30 "p['idle'] and $(has 'Favorites · 4') and $(has 'Folders · 2') and $(has 'Folders (Offline) · 2')") ||
  { echo "FAIL: the sidebar does not list the groups"; tail -1 "$probe"; cat "$WORK/stderr.txt"; exit 1; }
wid=$(window_id)
xdotool windowfocus --sync "$wid" 2>/dev/null || true

# rows GROUP: "label x y" of each location row of the group whose header
# label starts with GROUP, top down (rows are 28 high and as wide as the
# headers; history rows are 26 high).
rows() {
  python3 -c '
import json, sys
p = json.loads(sys.argv[1])
plain = lambda t: t.replace("\u2068", "").replace("\u2069", "")
heads = sorted((w for w in p["widgets"] if w["role"] == "collapsing_header"), key=lambda w: w["rect"][1])
for i, h in enumerate(heads):
    if not plain(h["label"]).startswith(sys.argv[2] + " · "):
        continue
    end = heads[i + 1]["rect"][1] if i + 1 < len(heads) else 1e9
    rows = [w for w in p["widgets"] if w["role"] == "button" and w["rect"][0] == h["rect"][0]
            and w["rect"][2] == h["rect"][2] and round(w["rect"][3] - w["rect"][1]) == 28
            and h["rect"][3] <= w["rect"][1] < end]
    for w in sorted(rows, key=lambda w: w["rect"][1]):
        x0, y0, x1, y1 = w["rect"]
        print(plain(w["label"]), int((x0 + x1) / 2), int((y0 + y1) / 2))' "$(tail -1 "$probe")" "$1"
}

# The probe is read from its start: `mark` notes its newest frame before
# an action, and `after TIMEOUT CONDITION` waits for a later frame for
# which CONDITION holds (printing it).
frame_of() { sed -E 's/^\{"frame":([0-9]+).*/\1/' <<<"$1"; }
mark() { MARK=$(frame_of "$(tail -1 "$probe")"); }
after() { probe_wait "$probe" "$1" "p['frame'] > $MARK and ($2)"; }

# point X Y CONDITION: moves the pointer there and waits for CONDITION.
point() {
  mark
  xdotool mousemove --window "$wid" "$1" "$2"
  after 10 "$3" >/dev/null
}

# choose X Y ITEM: right-clicks at (X, Y) and chooses the menu entry ITEM.
choose() {
  local x=$1 y=$2 item=$3 line ix iy
  point "$x" "$y" "any(w['hovered'] and w['rect'][1] <= $y <= w['rect'][3] for w in p['widgets'] if w['role'] in ('button', 'row'))" ||
    { echo "FAIL: cannot hover the row at $x $y"; return 1; }
  mark
  xdotool click 3
  line=$(after 10 "p['idle'] and any(w['role'] == 'menu_item' and $plain(w['label']) == '$item' for w in p['widgets'])") ||
    { echo "FAIL: no '$item' in the row's menu"; tail -1 "$probe"; return 1; }
  read -r ix iy < <(python3 -c '
import json, sys
p = json.loads(sys.argv[1])
w = next(w for w in p["widgets"] if w["role"] == "menu_item" and w["label"].replace("\u2068", "").replace("\u2069", "") == sys.argv[2])
print(int((w["rect"][0] + w["rect"][2]) / 2), int((w["rect"][1] + w["rect"][3]) / 2))' "$line" "$item")
  point "$ix" "$iy" "any(w['role'] == 'menu_item' and $plain(w['label']) == '$item' and w['hovered'] for w in p['widgets'])" ||
    { echo "FAIL: cannot hover '$item' at $ix $iy"; tail -1 "$probe"; return 1; }
  mark
  xdotool click 1
}

# The second favourite: the default list is home, applications, Desktop, Downloads.
mapfile -t favorites < <(rows Favorites)
[[ ${#favorites[@]} -eq 4 ]] || { echo "FAIL: favourites ${favorites[*]}"; exit 1; }
read -r label x y <<<"${favorites[1]}"
[[ "$label" == applications ]] || { echo "FAIL: the second favourite is $label"; exit 1; }
choose "$x" "$y" "Remove from Favorites" || exit 1
after 10 "p['idle'] and $(has 'Favorites · 3')" >/dev/null ||
  { echo "FAIL: the favourite was not removed"; tail -1 "$probe"; exit 1; }
mapfile -t favorites < <(rows Favorites)
[[ "${favorites[*]}" != *applications* && "${favorites[*]}" == *home*Desktop*Downloads* ]] ||
  { echo "FAIL: favourites after the removal: ${favorites[*]}"; exit 1; }
echo "ok: Remove from Favorites took the second favourite only"
expected_favorites=("$HOME" "$HOME/Desktop" "$HOME/Downloads")
drive_added=0

# The second drive, when this machine has two.
mapfile -t drives < <(rows Drives)
if [[ ${#drives[@]} -ge 2 ]]; then
  read -r label x y <<<"${drives[1]}"
  choose "$x" "$y" "Add to Favorites" || exit 1
  after 10 "p['idle'] and $(has 'Favorites · 4')" >/dev/null ||
    { echo "FAIL: the drive was not added"; tail -1 "$probe"; exit 1; }
  drive_added=1
  echo "ok: Add to Favorites on the second drive ($label)"
else
  echo "ok: one drive here, no second drive row to try"
fi

# The second folder: its path is the one added.
mapfile -t listed < <(rows Folders)
[[ ${#listed[@]} -eq 2 ]] || { echo "FAIL: folders ${listed[*]}"; exit 1; }
read -r folder x y <<<"${listed[1]}"
choose "$x" "$y" "Add to Favorites" || exit 1
after 10 "p['idle'] and $(has 'Folders · 1')" >/dev/null ||
  { echo "FAIL: the folder was not added to the favourites"; tail -1 "$probe"; exit 1; }
mapfile -t listed < <(rows Folders)
[[ "${listed[*]}" != "$folder "* ]] || { echo "FAIL: $folder is still among the folders"; exit 1; }
expected_favorites+=("$folders/$folder")
echo "ok: Add to Favorites on the second folder ($folder)"

# The second offline folder: its history, and nothing else, is deleted.
mapfile -t offline < <(rows "Folders (Offline)")
[[ ${#offline[@]} -eq 2 ]] || { echo "FAIL: offline folders ${offline[*]}"; exit 1; }
read -r gone x y <<<"${offline[1]}"
choose "$x" "$y" "Delete history (1)…" || exit 1
line=$(after 10 "p['idle'] and $(has 'Delete snapshots?') and any(w['label'] == 'Delete' and w['enabled'] for w in p['widgets'])") ||
  { echo "FAIL: no delete dialog"; tail -1 "$probe"; exit 1; }
read -r dx dy < <(python3 -c '
import json, sys
p = json.loads(sys.argv[1])
w = [w for w in p["widgets"] if w["label"] == "Delete"][-1]
print(int((w["rect"][0] + w["rect"][2]) / 2), int((w["rect"][1] + w["rect"][3]) / 2))' "$line")
point "$dx" "$dy" "any(w['label'] == 'Delete' and w['hovered'] for w in p['widgets'])"
mark
xdotool click 1
after 30 "p['idle'] and any(t['name'] == 'side-delete' and t['outcome'] == 'task-completed' for t in p['tasks']) and $(has 'Folders (Offline) · 1')" >/dev/null ||
  { echo "FAIL: the deletion did not complete"; tail -1 "$probe"; exit 1; }
left=$(cd "$snaps" && ls | sort | tr '\n' ' ')
want=$(printf '%s\n' alpha beta gamma delta | grep -vx "$gone" | sed 's/$/.fssz/' | sort | tr '\n' ' ')
[[ "$left" == "$want" ]] || { echo "FAIL: after deleting the history of $gone the snapshot folder holds: $left"; exit 1; }
echo "ok: Delete history removed the saved scan of $gone only"

# The window menu opens inside the window, below the icon. Golden.
line=$(tail -1 "$probe")
read -r x y < <(widget_centre "$line" "Window menu")
point "$x" "$y" "any(w['label'] == 'Window menu' and w['hovered'] for w in p['widgets'])"
mark
xdotool click 1
line=$(after 10 "p['idle'] and any(w['role'] == 'menu_item' and w['label'] == 'Close' for w in p['widgets'])") ||
  { echo "FAIL: the window menu did not open"; exit 1; }
mark
xdotool mousemove --window "$wid" 700 600
line=$(after 10 "p['idle'] and not any(w['hovered'] for w in p['widgets'] if w['role'] == 'menu_item') and any(w['role'] == 'menu_item' and w['label'] == 'Close' for w in p['widgets'])")

# menus_shot LINE NAME: the open menus of LINE cut out of a screenshot, on
# black (what lies around them is this machine's), compared with golden
# NAME.
menus_shot() {
  screenshot "$WORK/shot.png"
  local args
  args=$(python3 -c '
import json, sys
p = json.loads(sys.argv[1])
items = [w for w in p["widgets"] if w["role"] in ("menu_item", "check_box", "radio_button") and w["rect"][1] > 40]
menus = {}
for w in items:
    menus.setdefault(int(w["rect"][0]), []).append(w["rect"])
boxes = []
for rects in menus.values():
    # Inside the padding of the menu (9 around its rows, 5 beside a toolkit
    # menu item with its own spacing): nothing of what lies under it.
    x0 = min(r[0] for r in rects) - 4; y0 = min(r[1] for r in rects) - 4
    x1 = max(r[2] for r in rects) + 4; y1 = max(r[3] for r in rects) + 4
    boxes.append([int(x0), int(y0), int(x1), int(y1)])
left, top = min(b[0] for b in boxes), min(b[1] for b in boxes)
right, bottom = max(b[2] for b in boxes), max(b[3] for b in boxes)
out = ["-size", "%dx%d" % (right - left, bottom - top), "xc:black"]
for b in boxes:
    out += ["(", "SHOT", "-crop", "%dx%d+%d+%d" % (b[2] - b[0], b[3] - b[1], b[0], b[1]), "+repage", ")",
            "-geometry", "+%d+%d" % (b[0] - left, b[1] - top), "-composite"]
print(" ".join(out))
print(left, top, file=sys.stderr)' "$1" 2>"$WORK/origin.txt")
  # shellcheck disable=SC2086
  convert ${args//SHOT/$WORK/shot.png} "$WORK/$2.png"
  compare_golden "$WORK/$2.png" "$2"
}
read -r mx _ < <(python3 -c '
import json, sys
p = json.loads(sys.argv[1])
print(int(min(w["rect"][0] for w in p["widgets"] if w["role"] == "menu_item")), 0)' "$line")
[[ $mx -ge 0 ]] || { echo "FAIL: the window menu starts at x = $mx, outside the window"; exit 1; }
menus_shot "$line" menu-window || exit 1
mark
xdotool click 1
after 10 "p['idle'] and not any(w['role'] == 'menu_item' for w in p['widgets'])" >/dev/null ||
  { echo "FAIL: the window menu stays open"; exit 1; }
echo "ok: the window menu opens inside the window"

# A scan with docs selected: the menu of the file inside it.
mapfile -t listed < <(rows Folders)
read -r shown x y <<<"${listed[0]}"
point "$x" "$y" "any(w['hovered'] and w['rect'][1] <= $y <= w['rect'][3] for w in p['widgets'] if w['role'] == 'button')"
mark
xdotool click 1
after 30 "p['idle'] and any(t['name'] == 'task-load' and t['outcome'] == 'task-completed' for t in p['tasks'])" >/dev/null ||
  { echo "FAIL: the scan of $shown did not load"; tail -1 "$probe"; cat "$WORK/stderr.txt"; exit 1; }
hide_sidebar "$probe"
row_centre() {
  python3 -c '
import json, sys
p = json.loads(sys.argv[1])
w = max((w for w in p["widgets"] if w["role"] == "row" and w["label"] == sys.argv[2]), key=lambda w: w["rect"][2] - w["rect"][0])
print(int(w["rect"][0] + 300), int((w["rect"][1] + w["rect"][3]) / 2))' "$(tail -1 "$probe")" "$1"
}
# docs: a click, Right to open it (which selects the file it moves to),
# and a click on docs again, which selects docs alone.
read -r x y < <(row_centre docs)
point "$x" "$y" "any(w['role'] == 'row' and w['label'] == 'docs' and w['hovered'] for w in p['widgets'])"
mark
xdotool click 1
after 10 "p['idle'] and any(w['role'] == 'row' and w['label'] == 'docs' and w['selected'] for w in p['widgets'])" >/dev/null ||
  { echo "FAIL: docs is not selected"; tail -1 "$probe"; exit 1; }
mark
xdotool key --window "$wid" Right
after 10 "p['idle'] and any(w['role'] == 'row' and w['label'] == 'report.pdf' for w in p['widgets'])" >/dev/null ||
  { echo "FAIL: docs did not open"; exit 1; }
read -r x y < <(row_centre docs)
point "$((x + 40))" "$y" "any(w['role'] == 'row' and w['label'] == 'docs' and w['hovered'] for w in p['widgets'])"
mark
xdotool click 1
after 10 "p['idle'] and any(w['role'] == 'row' and w['label'] == 'docs' and w['selected'] for w in p['widgets']) and any(w['role'] == 'row' and w['label'] == 'report.pdf' and not w['selected'] for w in p['widgets'])" >/dev/null ||
  { echo "FAIL: docs is not selected alone"; tail -1 "$probe"; exit 1; }
echo "ok: the file inside the selected folder is not drawn selected"
read -r x y < <(row_centre report.pdf)
choose "$x" "$y" "Copy path" || exit 1
after 10 "p['idle'] and not any(w['role'] == 'menu_item' for w in p['widgets'])" >/dev/null
if command -v xclip >/dev/null; then
  copied=$(xclip -o -selection clipboard 2>/dev/null || true)
  [[ "$copied" == "$folders/$shown/docs/report.pdf" ]] || { echo "FAIL: Copy path copied '$copied'"; exit 1; }
  echo "ok: Copy path in the file's menu copied the file, not its selected folder"
fi
point "$x" "$y" "any(w['role'] == 'row' and w['label'] == 'report.pdf' and w['hovered'] for w in p['widgets'])"
mark
xdotool click 3
after 10 "p['idle'] and any(w['role'] == 'menu_item' and w['label'] == 'Move to Trash' for w in p['widgets'])" >/dev/null ||
  { echo "FAIL: the file's menu did not open"; exit 1; }
mark
xdotool mousemove --window "$wid" 980 650
line=$(after 10 "p['idle'] and not any(w['hovered'] for w in p['widgets'] if w['role'] == 'menu_item') and any(w['role'] == 'menu_item' and w['label'] == 'Move to Trash' for w in p['widgets'])")
menus_shot "$line" menu-item || exit 1

# The main menu, opened by the first click on its button while the file's
# menu is still open, with View › Size display open.
line=$(tail -1 "$probe")
read -r x y < <(widget_centre "$line" Menu button)
# The open menu keeps the button from being hovered: any frame with the pointer there.
point "$x" "$y" "True"
mark
xdotool click 1
line=$(after 10 "p['idle'] and any(w['role'] == 'menu_item' and w['label'] == 'View' for w in p['widgets'])") ||
  { echo "FAIL: the first click on the menu button did not open the menu"; tail -1 "$probe"; exit 1; }
read -r x y < <(widget_centre "$line" View menu_item)
point "$x" "$y" "any(w['role'] == 'menu_item' and w['label'] == 'Size display' for w in p['widgets'])" ||
  { echo "FAIL: View did not open"; exit 1; }
read -r x y < <(widget_centre "$(tail -1 "$probe")" "Size display" menu_item)
# Along the View row first, so that the pointer does not cross other rows.
xdotool mousemove --window "$wid" "$((x - 40))" "$(widget_centre "$(tail -1 "$probe")" View menu_item | cut -d' ' -f2)"
point "$x" "$y" "any(w['label'] == 'Auto' for w in p['widgets'])" || { echo "FAIL: Size display did not open"; exit 1; }
line=$(after 10 "p['idle'] and any(w['label'] == 'Auto' for w in p['widgets'])")
menus_shot "$line" menu-main || exit 1
echo "ok: the main menu with its submenus"
xdotool mousemove --window "$wid" 700 600
mark
xdotool click 1
after 10 "p['idle'] and not any(w['role'] == 'menu_item' for w in p['widgets'])" >/dev/null

close_with_button "$probe"
# The drive's path, when one was added, is this machine's: the fourth entry.
python3 - "$portable/settings/quorvan.settings" "$drive_added" "${expected_favorites[@]}" <<'PY' || exit 1
import json, sys
memory = json.loads(json.load(open(sys.argv[1]))["ui_memory"])
lists = [v for v in memory.values() if isinstance(v, list) and v and all(isinstance(s, str) for s in v)]
expected = sys.argv[3:]
stored = [l[:3] + l[4:] if sys.argv[2] == "1" and len(l) == len(expected) + 1 else l for l in lists]
if expected not in stored:
    print("FAIL: stored favourites %s, expected %s" % (lists, expected))
    sys.exit(1)
print("ok: the settings file holds the favourites as changed")
PY
