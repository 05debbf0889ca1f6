#!/usr/bin/env bash
# The toolbar over a snapshot opened with --snapshot: a narrow window shows
# the view selector as icons, a wide one with labels (goldens of both);
# Ctrl+F focuses the search box, typing a name lists it after the delay,
# Escape leaves search; options menu (Menu) › View › Size display › MB makes the
# size cells end in " MB"; F12 shows the developer entries under
# Tools › Developer.
source "$(dirname "$0")/lib.sh"
require_display_tools
run_under_xvfb "$@"
fresh_environment

mkdir -p "$WORK/tree/docs" "$WORK/tree/src"
head -c 3000000 /dev/zero >"$WORK/tree/docs/report.txt"
head -c 9000 /dev/zero >"$WORK/tree/docs/readme.md"
head -c 2000 /dev/zero >"$WORK/tree/src/main.c"
"$QVTOOL" save "$WORK/tree" "$WORK/tree.fssz" >/dev/null 2>&1

probe=$WORK/probe.jsonl
start_quorvan "$probe" --portable-dir "$WORK/portable" --snapshot "$WORK/tree.fssz"
rows_have() { echo "any(w['role'] == 'row' and w['label'] == '$1' for w in p['widgets'])"; }
segment_width() { echo "next((w['rect'][2] - w['rect'][0] for w in p['widgets'] if w['role'] == 'radio_button' and w['label'] == '$1'), 0)"; }
probe_wait "$probe" 20 "p['idle'] and $(rows_have docs)" >/dev/null ||
  { echo "FAIL: the tree shows no rows"; tail -1 "$probe"; cat "$WORK/stderr.txt"; exit 1; }
hide_sidebar "$probe" || exit 1
wid=$(window_id)

# Narrow: the view selector's segments are icons only; wide: labels again.
xdotool windowsize "$wid" 520 600
probe_wait "$probe" 10 "p['idle'] and p['window']['width'] < 600 and 0 < $(segment_width Tree) < 48" >/dev/null ||
  { echo "FAIL: a narrow window kept the view selector's labels"; tail -1 "$probe"; exit 1; }
screenshot "$WORK/toolbar-narrow.png"
compare_golden "$WORK/toolbar-narrow.png" toolbar-narrow
echo "ok: narrow window, compact selectors"
xdotool windowsize "$wid" 1000 700
probe_wait "$probe" 10 "p['idle'] and $(segment_width Tree) > 60" >/dev/null ||
  { echo "FAIL: widening did not bring the labels back"; tail -1 "$probe"; exit 1; }
screenshot "$WORK/toolbar-wide.png"
compare_golden "$WORK/toolbar-wide.png" toolbar-wide
echo "ok: wide window, labelled selectors"

# Ctrl+F focuses the search box; a name typed lists its file after the delay.
xdotool key --window "$wid" ctrl+f
probe_wait "$probe" 10 "any(w['role'] == 'text_field' and w['label'] == 'Search' and w['focused'] for w in p['widgets'])" >/dev/null ||
  { echo "FAIL: Ctrl+F did not focus the search box"; tail -1 "$probe"; exit 1; }
xdotool type --window "$wid" report
probe_wait "$probe" 10 "p['idle'] and $(rows_have report.txt) and not $(rows_have main.c)" >/dev/null ||
  { echo "FAIL: typing report did not list report.txt"; tail -1 "$probe"; exit 1; }
echo "ok: Ctrl+F and typing search"
xdotool key --window "$wid" Escape
if ! probe_wait "$probe" 3 "p['idle'] and not any(w['role'] == 'text_field' and w['label'] == 'Search' for w in p['widgets']) and $(segment_width Tree) > 0" >/dev/null; then
  # The first Escape gave up the field's focus; the next one leaves search.
  xdotool key --window "$wid" Escape
  probe_wait "$probe" 10 "p['idle'] and not any(w['role'] == 'text_field' and w['label'] == 'Search' for w in p['widgets']) and $(segment_width Tree) > 0" >/dev/null ||
    { echo "FAIL: Escape did not leave search"; tail -1 "$probe"; exit 1; }
fi
echo "ok: Escape leaves search"

# The frame number of the last probe line: waits after an action look only
# at this frame and later ones (probe_wait reads the file from its start).
last_frame() { tail -1 "$probe" | python3 -c 'import json, sys; print(json.loads(sys.stdin.read())["frame"])'; }
# click_label LABEL [hover]: moves onto the widget with that label and clicks
# it (or only hovers it).
click_label() {
  local line x y from
  from=$(last_frame)
  # Idle: a menu opened is placed after its first, hidden frame.
  line=$(probe_wait "$probe" 10 "p['frame'] >= $from and p['idle'] and any(w['label'] == '$1' for w in p['widgets'])") ||
    { echo "FAIL: no '$1' on screen"; tail -1 "$probe"; exit 1; }
  read -r x y < <(widget_centre "$line" "$1")
  xdotool mousemove --window "$wid" "$x" "$y"
  probe_wait "$probe" 10 "p['frame'] >= $from and any(w['label'] == '$1' and w['hovered'] for w in p['widgets'])" >/dev/null ||
    { echo "FAIL: '$1' not hovered"; tail -1 "$probe"; exit 1; }
  [[ "${2:-click}" == "hover" ]] || xdotool click 1
}
# close_menus: a click on the title bar's empty stretch closes the menus.
close_menus() {
  local from
  from=$(last_frame)
  xdotool mousemove --window "$wid" 760 20 click 1
  probe_wait "$probe" 10 "p['frame'] > $from and p['idle'] and not any(w['label'] == 'Tools' for w in p['widgets'])" >/dev/null ||
    { echo "FAIL: the menus stayed open"; tail -1 "$probe"; exit 1; }
}
click_label "Menu"
click_label "View"
click_label "Size display" hover
click_label "MB"
probe_wait "$probe" 10 "p['idle'] and any(w['role'] == 'label' and w['label'].endswith(' MB') for w in p['widgets']) and all(w['label'].endswith(' MB') for w in p['widgets'] if w['role'] == 'label' and w['label'][-1:] == 'B')" >/dev/null ||
  { echo "FAIL: MB did not make the size cells end in MB"; tail -1 "$probe"; exit 1; }
echo "ok: View › Size display › MB"
close_menus

# F12: the developer entries appear under Tools › Developer.
xdotool key --window "$wid" F12
click_label "Menu"
click_label "Tools"
click_label "Developer" hover
probe_wait "$probe" 10 "any(w['label'] == 'Edit snapshot properties…' for w in p['widgets'])" >/dev/null ||
  { echo "FAIL: F12 did not show Edit snapshot properties…"; tail -1 "$probe"; exit 1; }
echo "ok: F12 shows the developer entries"
close_menus

close_with_button "$probe"
echo "ok: toolbar"
