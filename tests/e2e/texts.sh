#!/usr/bin/env bash
# Texts in every language. CJK names in the English interface: the CJK
# faces come in while the window keeps drawing (no frame of the load above
# 50 ms of CPU), then the tree shows the names (golden). The search field
# holding "a_b_gjpqy" shows its underscores and descenders (golden). The
# toolbar and the selection bar in en-US and de-DE, at the window's
# minimum width and at 1000 px with the sidebar and the categories panel
# open: their items compact or give way, nothing drawn over anything else
# (goldens of both rows).
source "$(dirname "$0")/lib.sh"
require_display_tools
run_under_xvfb "$@"
fresh_environment

# A fixed place: the tree's root row shows the snapshot's path.
tree=/tmp/quorvan-e2e-texts/names
rm -rf /tmp/quorvan-e2e-texts
mkdir -p "$tree/日本語フォルダ" "$tree/docs/gjpqy_under_score"
head -c 300000 /dev/zero >"$tree/日本語フォルダ/readme.txt"
head -c 200000 /dev/zero >"$tree/中文文件名.txt"
head -c 100000 /dev/zero >"$tree/한국어 문서.txt"
head -c 3000000 /dev/zero >"$tree/docs/invoice_2015.pdf"
head -c 5000 /dev/zero >"$tree/docs/gjpqy_under_score/a_b_gjpqy.txt"
"$QVTOOL" save "$tree" "$WORK/names.fssz" >/dev/null 2>&1
rm -rf /tmp/quorvan-e2e-texts

# settings DIR EDITS...: the first run's preferences with sed edits.
settings() {
  local dir=$1 prefs=$DEFAULT_APP_PREFS
  shift
  for edit in "$@"; do prefs=$(sed "$edit" <<<"$prefs"); done
  mkdir -p "$dir/settings"
  python3 -c 'import json, sys; json.dump({"app_prefs": sys.argv[2]}, open(sys.argv[1], "w"))' \
    "$dir/settings/quorvan.settings" "$prefs"
}
row_shown() { echo "any(w['role'] == 'row' and w['label'] == '$1' for w in p['widgets'])"; }
# The sidebar, in any language: its group headers at the window's left.
sidebar_shown="any(w['role'] == 'collapsing_header' and w['rect'][2] <= 300 for w in p['widgets'])"
# no_sidebar: hides the sidebar (Ctrl+B) when it shows (see hide_sidebar).
no_sidebar() {
  probe_wait "$probe" 1 "p['idle'] and not $sidebar_shown" >/dev/null 2>&1 && return 0
  local frame
  frame=$(tail -1 "$probe" | python3 -c 'import json, sys; print(json.loads(sys.stdin.read())["frame"])')
  xdotool key --window "$(window_id)" ctrl+b
  probe_wait "$probe" 10 "p['frame'] > $frame and p['idle'] and not $sidebar_shown" >/dev/null ||
    { echo "FAIL: Ctrl+B did not hide the sidebar"; tail -1 "$probe"; return 1; }
}
probe=$WORK/probe.jsonl

# CJK names in English.
settings "$WORK/en"
start_quorvan "$probe" --portable-dir "$WORK/en" --snapshot "$WORK/names.fssz"
line=$(probe_wait "$probe" 30 "p['fonts_pending'] and $(row_shown 中文文件名.txt)") ||
  { echo "FAIL: a CJK name drawn did not ask for the CJK faces"; tail -1 "$probe"; cat "$WORK/stderr.txt"; exit 1; }
from=$(python3 -c 'import json, sys; print(json.loads(sys.argv[1])["frame"])' "$line")
probe_wait "$probe" 60 "p['frame'] > $from and not p['fonts_pending'] and p['idle']" >/dev/null ||
  { echo "FAIL: the CJK faces did not come in"; tail -1 "$probe"; exit 1; }
worst=$(python3 -c '
import json, sys
frames = [json.loads(l) for l in open(sys.argv[1])]
print(max(p["cpu_ms"] for p in frames if p["frame"] >= int(sys.argv[2])))' "$probe" "$from")
echo "longest frame while the CJK faces came in: $worst ms of CPU"
if [[ -z "${QUORVAN_E2E_SANITIZED:-}" ]]; then
  python3 -c 'import sys; sys.exit(0 if float(sys.argv[1]) <= 50 else 1)' "$worst" ||
    { echo "FAIL: a frame took $worst ms while the faces came in"; exit 1; }
fi
no_sidebar || exit 1
wid=$(window_id)
probe_wait "$probe" 10 "p['idle'] and $(row_shown 日本語フォルダ) and not $sidebar_shown" >/dev/null
line=$(tail -1 "$probe")
screenshot "$WORK/cjk.png"
# The window's top with the tree's rows, the free space of the machine's
# volume (in the root row) painted over.
read -r x0 y0 x1 y1 < <(python3 -c '
import json, sys
p = json.loads(sys.argv[1])
f = next(w for w in p["widgets"] if w["role"] == "label" and w["label"].endswith(" free"))
print(*(int(v) for v in f["rect"]))' "$line")
convert "$WORK/cjk.png" -fill black -draw "rectangle $x0,$((y0 - 1)) $((x1 + 1)),$((y1 + 1))" -crop 1000x260+0+0 +repage "$WORK/cjk-top.png"
compare_golden "$WORK/cjk-top.png" cjk-names-en
echo "ok: CJK names in the English interface"

# The search field's descenders.
xdotool key --window "$wid" ctrl+f
probe_wait "$probe" 10 "any(w['role'] == 'text_field' and w['focused'] for w in p['widgets'])" >/dev/null ||
  { echo "FAIL: Ctrl+F did not focus the search box"; tail -1 "$probe"; exit 1; }
xdotool type --window "$wid" a_b_gjpqy
line=$(probe_wait "$probe" 10 "p['idle'] and $(row_shown a_b_gjpqy.txt)") ||
  { echo "FAIL: the search did not list a_b_gjpqy.txt"; tail -1 "$probe"; exit 1; }
read -r x y w h < <(python3 -c '
import json, sys
p = json.loads(sys.argv[1])
f = next(w for w in p["widgets"] if w["role"] == "text_field")
x0, y0, x1, y1 = f["rect"]
print(int(x0) - 16, int(y0) - 8, int(x1 - x0) + 48, int(y1 - y0) + 16)' "$line")
# Away from the field (its blinking cursor and hover outline with it).
xdotool mousemove --window "$wid" 500 400
xdotool key --window "$wid" Down
probe_wait "$probe" 10 "p['idle'] and not any(w['role'] == 'text_field' and (w['hovered'] or w['focused']) for w in p['widgets'])" >/dev/null ||
  { echo "FAIL: the search box kept the focus"; tail -1 "$probe"; exit 1; }
screenshot "$WORK/search.png"
convert "$WORK/search.png" -crop "${w}x${h}+${x}+${y}" +repage "$WORK/search-field.png"
compare_golden "$WORK/search-field.png" search-field-descenders
echo "ok: the search field shows underscores and descenders"
close_with_button "$probe"

# bars LANGUAGE NAME WIDTH SETTINGS-EDITS...: the toolbar and the selection
# bar of a window WIDTH wide (golden NAME), after a row is selected.
bars() {
  local language=$1 name=$2 width=$3 dir=$WORK/$2 line
  shift 3
  settings "$dir" "$@"
  LANGUAGE=$language start_quorvan "$probe" --portable-dir "$dir" --snapshot "$WORK/names.fssz"
  line=$(probe_wait "$probe" 30 "p['idle'] and not p['fonts_pending'] and $(row_shown docs)") ||
    { echo "FAIL: $name: the tree shows no rows"; tail -1 "$probe"; cat "$WORK/stderr.txt"; return 1; }
  [[ "$name" != *minimum ]] || no_sidebar || return 1
  wid=$(window_id)
  xdotool windowsize "$wid" "$width" 600
  line=$(probe_wait "$probe" 10 "p['idle'] and p['window']['width'] == $width and $(row_shown docs)") ||
    { echo "FAIL: $name: the window did not become $width wide"; tail -1 "$probe"; return 1; }
  local x y
  read -r x y < <(python3 -c '
import json, sys
p = json.loads(sys.argv[1])
r = next(w for w in p["widgets"] if w["role"] == "row" and w["label"] == "docs")
print(int(r["rect"][0]) + 90, int((r["rect"][1] + r["rect"][3]) / 2))' "$line")
  xdotool mousemove --window "$wid" "$x" "$y" click 1
  xdotool mousemove --window "$wid" "$((width / 2))" 500
  # The selection bar: its expand button is kept however narrow the row.
  line=$(probe_wait "$probe" 10 "p['idle'] and any(w['role'] == 'button' and w['rect'][1] > 300 and w['rect'][3] <= 600 and w['label'] in ('Show selection panel', 'Auswahlbereich anzeigen') for w in p['widgets'])") ||
    { echo "FAIL: $name: no selection bar"; tail -1 "$probe"; return 1; }
  python3 -c '
import json, sys
p = json.loads(sys.argv[1])
bar = next(w for w in p["widgets"] if w["role"] == "button" and w["label"] in ("Show selection panel", "Auswahlbereich anzeigen"))
y0, y1 = bar["rect"][1] - 6, bar["rect"][3] + 6
top = [w for w in p["widgets"] if w["rect"][3] <= 46]
row = [w for w in p["widgets"] if w["rect"][1] >= y0 and w["rect"][3] <= y1 and w["rect"][2] - w["rect"][0] > 0]
for items in (top, row):
    items.sort(key=lambda w: w["rect"][0])
    for a, b in zip(items, items[1:]):
        if a["rect"][2] > b["rect"][0] + 0.5 and a["rect"][3] > b["rect"][1] and b["rect"][3] > a["rect"][1]:
            sys.exit("%s overlaps %s" % (a["label"], b["label"]))' "$line" ||
    { echo "FAIL: $name: items drawn over one another"; return 1; }
  screenshot "$WORK/$name.png"
  read -r y h < <(python3 -c '
import json, sys
p = json.loads(sys.argv[1])
bar = next(w for w in p["widgets"] if w["role"] == "button" and w["label"] in ("Show selection panel", "Auswahlbereich anzeigen"))
print(int(bar["rect"][1]) - 7, int(bar["rect"][3] - bar["rect"][1]) + 14)' "$line")
  convert "$WORK/$name.png" -crop "${width}x46+0+0" +repage "$WORK/$name-toolbar.png"
  convert "$WORK/$name.png" -crop "${width}x${h}+0+${y}" +repage "$WORK/$name-selection.png"
  convert "$WORK/$name-toolbar.png" "$WORK/$name-selection.png" -append "$WORK/$name-bars.png"
  compare_golden "$WORK/$name-bars.png" "$name" || return 1
  echo "ok: $name"
  # close_with_button clicks where the first idle frame had Close.
  xdotool windowsize "$wid" 1000 700
  probe_wait "$probe" 10 "p['idle'] and p['window']['width'] == 1000" >/dev/null
  close_with_button "$probe"
}
side_panels='s/show_grouping_panel:false/show_grouping_panel:true/'
bars en_US bars-en-minimum 800 || exit 1
bars de_DE bars-de-minimum 800 || exit 1
bars en_US bars-en-side-panels 1000 "$side_panels" || exit 1
bars de_DE bars-de-side-panels 1000 "$side_panels" || exit 1
echo "ok: texts"
