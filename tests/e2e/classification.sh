#!/usr/bin/env bash
# Content identification: a folder holds proj/Cargo.toml declaring a
# workspace and PNG bytes in a file named image.dat. The palette's "Identify
# file contents" reads them; the identification and the classification run
# it restarts complete, and the Classification cells of proj and image.dat
# hold "Cargo workspace" and "PNG image".
source "$(dirname "$0")/lib.sh"
require_display_tools
run_under_xvfb "$@"
fresh_environment

mkdir -p "$WORK/fix/proj"
printf '[workspace]\nmembers = []\n' >"$WORK/fix/proj/Cargo.toml"
printf '\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\10\6\0\0\0' >"$WORK/fix/image.dat"
"$QVTOOL" save "$WORK/fix" "$WORK/fix.fssz" >/dev/null 2>&1
portable=$WORK/portable
mkdir -p "$portable/settings"
# The Size columns plus the Classification column.
python3 -c 'import json, sys; json.dump({"app_prefs": "(column_visibility:(size:[0,1,2,11],files:[0,1,4],advanced:[0,2,5,3,4]))"}, open(sys.argv[1], "w"))' \
  "$portable/settings/quorvan.settings"

probe=$WORK/probe.jsonl
start_quorvan "$probe" --portable-dir "$portable" --snapshot "$WORK/fix.fssz"
rows_have() { echo "any(w['role'] == 'row' and w['label'] == '$1' for w in p['widgets'])"; }
probe_wait "$probe" 20 "p['idle'] and $(rows_have proj) and $(rows_have image.dat)" >/dev/null ||
  { echo "FAIL: the tree shows no rows"; tail -1 "$probe"; cat "$WORK/stderr.txt"; exit 1; }
hide_sidebar "$probe" || exit 1
wid=$(window_id)
xdotool windowfocus --sync "$wid" 2>/dev/null || true

xdotool key --window "$wid" ctrl+shift+p
probe_wait "$probe" 10 "any(w['role'] == 'text_field' and w['focused'] for w in p['widgets'])" >/dev/null ||
  { echo "FAIL: the palette did not open"; exit 1; }
xdotool type --window "$wid" --delay 30 "identify file"
probe_wait "$probe" 10 "any(w['label'] == 'Identify file contents' for w in p['widgets'])" >/dev/null ||
  { echo "FAIL: the palette does not offer Identify file contents"; tail -1 "$probe"; exit 1; }
xdotool key --window "$wid" Return
done_task() { echo "any(t['name'] == '$1' and t['outcome'] == 'task-completed' for t in p['tasks'])"; }
line=$(probe_wait "$probe" 30 "p['idle'] and $(done_task task-classification) and $(done_task task-classification-metadata)") ||
  { echo "FAIL: identification and classification did not complete"; tail -1 "$probe"; cat "$WORK/stderr.txt"; exit 1; }
echo "ok: Identify file contents and Classifying files completed"

# The cells are painted, not described to the probe: the column's part of
# the two rows (placed by the probe's header and rows) is compared with its
# golden, which shows "Cargo workspace, Rust pro…" and "PNG image, Images".
geometry=$(python3 -c '
import json, sys
p = json.loads(sys.argv[1])
def rect(cond): return [w["rect"] for w in p["widgets"] if cond(w)][0]
head = rect(lambda w: w["label"] == "Identified as")
after = rect(lambda w: w["label"] == "Percent")
top = rect(lambda w: w["role"] == "row" and w["label"] == "proj")
bottom = rect(lambda w: w["role"] == "row" and w["label"] == "image.dat")
x0, x1, y0, y1 = int(head[0]) - 2, int(after[0]) - 4, int(top[1]), int(bottom[3])
print(f"{x1 - x0}x{y1 - y0}+{x0}+{y0}")' "$line") ||
  { echo "FAIL: no Classification column or no rows"; echo "$line"; exit 1; }
screenshot "$WORK/classified.png"
[[ -z "${QUORVAN_E2E_SHOTS:-}" ]] || cp "$WORK/classified.png" "$QUORVAN_E2E_SHOTS/classified.png"
convert "$WORK/classified.png" -crop "$geometry" +repage "$WORK/cells.png"
compare_golden "$WORK/cells.png" classification-cells
echo "ok: proj is a Cargo workspace, image.dat a PNG image"

# The stored observations edited the loaded snapshot: closing asks first.
xdotool key --window "$wid" ctrl+q
probe_wait "$probe" 10 'any(w["role"] == "button" and w["label"] == "Don’t Save" for w in p["widgets"])' >/dev/null ||
  { echo "FAIL: closing did not ask to save the identified snapshot"; tail -1 "$probe"; exit 1; }
xdotool key --window "$wid" n
wait_exit "$QPID" 20 && status=0 || status=$?
[[ $status -eq 0 ]] || { echo "FAIL: N exited $status"; cat "$WORK/stderr.txt"; exit 1; }
echo "ok: classification"
