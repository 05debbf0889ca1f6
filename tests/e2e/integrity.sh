#!/usr/bin/env bash
# Content integrity in the window (full set): a three-file folder scanned
# through the palette and the dialog answers file; the palette opens the
# integrity window, its create button records a baseline (3 expected, none
# verified yet); after one file is rewritten its verify button finds 2
# verified and 1 changed, with the Changed row of that file (golden).
source "$(dirname "$0")/lib.sh"
require_display_tools
run_under_xvfb "$@"
fresh_environment

mkdir -p "$WORK/tree"
for f in a.txt b.txt c.txt; do printf 'contents of %s\n' "$f" >"$WORK/tree/$f"; done
export QUORVAN_DIALOG_ANSWERS=$WORK/answers
printf '%s\n' "$WORK/tree" >"$QUORVAN_DIALOG_ANSWERS"

probe=$WORK/probe.jsonl
start_quorvan "$probe" --portable-dir "$WORK/portable"
probe_wait "$probe" 20 'p["idle"] and any(w["label"] == "Close" for w in p["widgets"])' >/dev/null ||
  { echo "FAIL: the window did not start"; cat "$WORK/stderr.txt"; exit 1; }
wid=$(window_id)
xdotool windowfocus --sync "$wid" 2>/dev/null || true

# palette_run TEXT LABEL: runs the palette's first row for TEXT, labelled LABEL.
palette_run() {
  xdotool key --window "$wid" ctrl+shift+p
  probe_wait "$probe" 10 'any(w["role"] == "text_field" and w["focused"] for w in p["widgets"])' >/dev/null
  xdotool type --window "$wid" --delay 30 "$1"
  probe_wait "$probe" 10 "any(w['role'] == 'menu_item' and w['label'] == '$2' and w['selected'] and w['enabled'] for w in p['widgets'])" >/dev/null ||
    { echo "FAIL: \"$1\" does not select the row $2"; tail -1 "$probe"; exit 1; }
  xdotool key --window "$wid" Return
}

palette_run "scan folder" "Scan folder…"
probe_wait "$probe" 20 \
  "p['idle'] and any(s['root'] == '$WORK/tree' and s['nodes'] >= 4 for s in p.get('snapshots', [])) and any(t['name'] == 'task-scan' and t['outcome'] == 'task-completed' for t in p['tasks'])" \
  >/dev/null || { echo "FAIL: the folder was not scanned"; tail -1 "$probe"; cat "$WORK/stderr.txt"; exit 1; }
echo "ok: the folder is scanned"

create="Create or replace baseline for this root"
palette_run "content integrity" "Show content integrity…"
line=$(probe_wait "$probe" 10 "p['idle'] and any(w['role'] == 'button' and w['label'] == '$create' and w['enabled'] for w in p['widgets'])") ||
  { echo "FAIL: the integrity window shows no enabled create button"; tail -1 "$probe"; exit 1; }
echo "ok: the window offers to create a baseline"

# click LINE LABEL: hovers the widget, then clicks it.
click() {
  local x y
  read -r x y < <(widget_centre "$1" "$2")
  xdotool mousemove --window "$wid" "$x" "$y"
  probe_wait "$probe" 10 "any(w['label'] == '$2' and w['hovered'] for w in p['widgets'])" >/dev/null
  xdotool click --window "$wid" 1
}

click "$line" "$create"
line=$(probe_wait "$probe" 30 "p['idle'] and any(w['label'] == '3 expected · 0 verified · 0 changed · 0 missing · 0 unavailable · 0 excluded' for w in p['widgets']) and any(w['label'] == 'Verify baseline with fresh reads' and w['enabled'] for w in p['widgets'])") ||
  { echo "FAIL: no baseline of the three files"; tail -1 "$probe"; cat "$WORK/stderr.txt"; exit 1; }
echo "ok: the baseline holds the three files"

printf 'rewritten\n' >"$WORK/tree/b.txt"
click "$line" "Verify baseline with fresh reads"
probe_wait "$probe" 30 "p['idle'] and any(w['label'] == '3 expected · 2 verified · 1 changed · 0 missing · 0 unavailable · 0 excluded' for w in p['widgets']) and any(w['role'] == 'row' and w['label'] == 'Changed · b.txt' for w in p['widgets'])" >/dev/null ||
  { echo "FAIL: the verification did not find b.txt changed"; tail -1 "$probe"; cat "$WORK/stderr.txt"; exit 1; }
# The pointer leaves the buttons, so that no hover colour is in the shot.
xdotool mousemove --window "$wid" 5 600
line=$(probe_wait "$probe" 10 "p['idle'] and any(w['role'] == 'row' and w['label'] == 'Changed · b.txt' for w in p['widgets']) and not any(w['hovered'] for w in p['widgets'] if w['role'] in ('button', 'row'))")
screenshot "$WORK/integrity.png"
# Up to the integrity window's left edge (its first button's, less its padding).
edge=$(python3 -c '
import json, sys
p = json.loads(sys.argv[1])
print(int(min(w["rect"][0] for w in p["widgets"] if w["label"].startswith("Create or replace baseline")) - 15))' "$line")
mask_sidebar_rows "$WORK/integrity.png" "$line" "$edge"
compare_golden "$WORK/integrity.png" integrity
echo "ok: integrity"
