#!/usr/bin/env bash
# Content duplicates (CI smoke): a snapshot saved by qvtool holds two equal
# files under different names in two folders; Ctrl+5 shows the duplicates
# view, the palette's "Find content duplicates" hashes them, the job
# completes and a group row shows, Right expands it onto its members,
# Enter reveals the focused member's folder (a stub xdg-open logs it), and
# the toolbar's content-find button (in the title bar) runs it again.
source "$(dirname "$0")/lib.sh"
require_display_tools
run_under_xvfb "$@"
fresh_environment

mkdir -p "$WORK/dup/a" "$WORK/dup/b"
head -c 20000 /dev/urandom >"$WORK/dup/a/first.bin"
cp "$WORK/dup/a/first.bin" "$WORK/dup/b/second.bin"
head -c 20000 /dev/urandom >"$WORK/dup/b/other.bin"
"$QVTOOL" save "$WORK/dup" "$WORK/dup.fssz" >/dev/null 2>&1

# The reveal runs xdg-open from PATH: a stub stands in for the desktop's.
mkdir -p "$WORK/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>"%s"\n' "$WORK/xdg-open.log" >"$WORK/bin/xdg-open"
chmod +x "$WORK/bin/xdg-open"
export PATH="$WORK/bin:$PATH"

probe=$WORK/probe.jsonl
start_quorvan "$probe" --portable-dir "$WORK/portable" --snapshot "$WORK/dup.fssz"
rows_have() { echo "any(w['role'] == 'row' and w['label'] == '$1' for w in p['widgets'])"; }
probe_wait "$probe" 20 "p['idle'] and $(rows_have a) and $(rows_have b)" >/dev/null ||
  { echo "FAIL: the tree shows no rows"; tail -1 "$probe"; cat "$WORK/stderr.txt"; exit 1; }
wid=$(window_id)
xdotool windowfocus --sync "$wid" 2>/dev/null || true

xdotool key --window "$wid" ctrl+5
probe_wait "$probe" 10 "p['idle'] and any(w['label'] == 'Duplicates' and w['role'] == 'button' for w in p['widgets'])" >/dev/null ||
  { echo "FAIL: Ctrl+5 did not show the duplicates view"; tail -1 "$probe"; exit 1; }
echo "ok: Ctrl+5 shows the duplicates view"

xdotool key --window "$wid" ctrl+shift+p
probe_wait "$probe" 10 "any(w['role'] == 'text_field' and w['focused'] for w in p['widgets'])" >/dev/null ||
  { echo "FAIL: the palette did not open"; exit 1; }
xdotool type --window "$wid" --delay 30 "find content"
probe_wait "$probe" 10 "any(w['label'] == 'Find content duplicates' for w in p['widgets'])" >/dev/null ||
  { echo "FAIL: the palette does not offer Find content duplicates"; tail -1 "$probe"; exit 1; }
xdotool key --window "$wid" Return
group="any(w['role'] == 'row' and ' · ' in w['label'] and 'first.bin' in w['label'] for w in p['widgets'])"
done="any(t['name'] == 'task-content' and t['outcome'] == 'task-completed' for t in p['tasks'])"
probe_wait "$probe" 30 "p['idle'] and $done and $group" >/dev/null ||
  { echo "FAIL: no completed content job and group row"; tail -1 "$probe"; cat "$WORK/stderr.txt"; exit 1; }
echo "ok: the content job completes and its group shows"

xdotool key --window "$wid" Right
# The focus moves onto a member once the expanded rows are built, which may be
# a frame after they first show: wait for both.
member_focused="any(w['role'] == 'row' and w['focused'] and w['label'] in ('first.bin', 'second.bin') for w in p['widgets'])"
members_shown="p['idle'] and $(rows_have first.bin) and $(rows_have second.bin) and not $(rows_have other.bin)"
probe_wait "$probe" 10 "$members_shown and $member_focused" >/dev/null ||
  { echo "FAIL: Right did not show the group's members with the focus on one"; tail -1 "$probe"; exit 1; }
echo "ok: Right shows the members"

focused=$(tail -1 "$probe" | python3 -c 'import json, sys
p = json.loads(sys.stdin.read())
print(next(w["label"] for w in p["widgets"] if w["role"] == "row" and w["focused"]))')
case "$focused" in
  first.bin) expected=$WORK/dup/a ;;
  second.bin) expected=$WORK/dup/b ;;
  *) echo "FAIL: Right focused \"$focused\", not a member"; exit 1 ;;
esac
xdotool key --window "$wid" Return
for _ in $(seq 100); do [[ -s "$WORK/xdg-open.log" ]] && break; sleep 0.05; done
probe_wait "$probe" 10 "p['idle']" >/dev/null
[[ "$(cat "$WORK/xdg-open.log" 2>/dev/null)" == "$expected" ]] ||
  { echo "FAIL: Enter on $focused ran xdg-open with: $(cat "$WORK/xdg-open.log" 2>/dev/null)"; exit 1; }
echo "ok: Enter reveals the member's folder once"

# With the content strategy the toolbar, drawn in the title bar beside
# Close, offers the same search: a click hashes again and a second job
# completes.
button="w['label'] == 'Find content duplicates' and w['role'] == 'button'"
line=$(probe_wait "$probe" 10 "p['idle'] and any($button for w in p['widgets'])") ||
  { echo "FAIL: the toolbar shows no content-find button"; tail -1 "$probe"; exit 1; }
python3 -c 'import json, sys
p = json.loads(sys.argv[1])
find = next(w["rect"] for w in p["widgets"] if w["label"] == "Find content duplicates" and w["role"] == "button")
close = next(w["rect"] for w in p["widgets"] if w["label"] == "Close")
sys.exit(0 if find[1] < close[3] and close[1] < find[3] and find[2] <= close[0] else 1)' "$line" ||
  { echo "FAIL: the content-find button is not in the title bar's row, left of Close"; echo "$line"; exit 1; }
read -r x y < <(widget_centre "$line" "Find content duplicates" button)
xdotool mousemove --window "$wid" "$x" "$y"
probe_wait "$probe" 10 "any($button and w['hovered'] for w in p['widgets'])" >/dev/null ||
  { echo "FAIL: the content-find button is not hovered"; tail -1 "$probe"; exit 1; }
screenshot "$WORK/content-find.png"
xdotool click 1
completed="sum(1 for t in p['tasks'] if t['name'] == 'task-content' and t['outcome'] == 'task-completed')"
probe_wait "$probe" 30 "p['idle'] and $completed == 2 and $group" >/dev/null ||
  { echo "FAIL: the content-find button started no second job"; tail -1 "$probe"; exit 1; }
echo "ok: the toolbar's content-find button runs the search again"

close_with_button "$probe"
echo "ok: duplicates"
