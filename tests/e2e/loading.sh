#!/usr/bin/env bash
# Progress where the user looks (full set): a snapshot of a million nodes
# opened at start shows its loading text in the middle of the central area
# while it loads, not the welcome screen; once it is open the tree takes
# the area and the loading text is gone.
source "$(dirname "$0")/lib.sh"
require_display_tools
run_under_xvfb "$@"
fresh_environment

big=$WORK/million.fssz
"$BIN/e2e_model_snapshot" 1000000 /model "$big" >/dev/null ||
  { echo "FAIL: no model snapshot"; exit 1; }

probe=$WORK/probe.jsonl
start_quorvan "$probe" --portable-dir "$WORK/portable" --snapshot "$big"
loading=$(probe_wait "$probe" 30 "any(w['label'] == 'Loading million.fssz\u2026' for w in p['widgets'])") ||
  { echo "FAIL: no loading text"; tail -1 "$probe"; cat "$WORK/stderr.txt"; exit 1; }
python3 - "$loading" <<'PY' || exit 1
import json, sys
p = json.loads(sys.argv[1])
labels = [w["label"] for w in p["widgets"]]
if p.get("snapshots"):
    sys.exit("FAIL: the loading text stayed after the snapshot opened")
if "Pick a drive or folder to scan" in labels:
    sys.exit("FAIL: the welcome screen shows while the snapshot loads")
text = next(w for w in p["widgets"] if w["label"] == "Loading million.fssz\u2026")
x0, y0, x1, y1 = text["rect"]
mid_x, mid_y = (x0 + x1) / 2, (y0 + y1) / 2
width, height = p["window"]["width"], p["window"]["height"]
if not (width * 0.25 < mid_x < width * 0.75 and height * 0.25 < mid_y < height * 0.75):
    sys.exit(f"FAIL: the loading text stands at {mid_x:.0f},{mid_y:.0f}, not in the middle")
PY
echo "ok: the loading text stands in the middle while the snapshot loads"

probe_wait "$probe" 60 "any(s['nodes'] >= 1000000 for s in p.get('snapshots', [])) and p['idle'] and \
not any(w['label'].startswith('Loading ') for w in p['widgets'])" >/dev/null ||
  { echo "FAIL: the snapshot did not replace the loading text"; tail -1 "$probe"; exit 1; }
echo "ok: the open snapshot replaces the loading text"
close_with_button "$probe"
