#!/usr/bin/env bash
# Content jobs from the window: "Hash content" from a folder's menu hashes
# it and its rows show the hash indicator; "Keep duplicate hashes updated"
# starts a job for the root, and a touched file (seen by a rescan) gets
# another one, not at once; with on-close Never, Ctrl+Q during a job
# closes the window once the job has ended.
source "$(dirname "$0")/lib.sh"
require_display_tools
run_under_xvfb "$@"
fresh_environment

mkdir -p "$WORK/tree/docs" "$WORK/tree/big"
printf 'same words\n' >"$WORK/tree/docs/a.txt"
printf 'same words\n' >"$WORK/tree/docs/b.txt"
printf 'other\n' >"$WORK/tree/other.txt"
# Sparse: reading it takes long enough to quit in the middle, writing it nothing.
truncate -s 64G "$WORK/tree/big/big.bin"

portable=$WORK/portable
mkdir -p "$portable/settings"
python3 -c 'import json, sys
json.dump({"app_prefs": sys.argv[2].replace("on_close:Ask", "on_close:Never")}, open(sys.argv[1], "w"))' \
  "$portable/settings/quorvan.settings" "$DEFAULT_APP_PREFS"
export QUORVAN_DIALOG_ANSWERS=$WORK/answers
printf '%s\n' "$WORK/tree" >"$QUORVAN_DIALOG_ANSWERS"

probe=$WORK/probe.jsonl
start_quorvan "$probe" --portable-dir "$portable"
probe_wait "$probe" 20 'p["idle"] and any(w["label"] == "Close" for w in p["widgets"])' >/dev/null ||
  { echo "FAIL: the window did not start"; cat "$WORK/stderr.txt"; exit 1; }
wid=$(window_id)
xdotool windowfocus --sync "$wid" 2>/dev/null || true

# palette_run TEXT LABEL: runs the palette's row labelled LABEL found by TEXT
# (a toggle's row shows its state where others show the keyboard's mark:
# TEXT must find it alone).
palette_run() {
  xdotool key --window "$wid" ctrl+shift+p
  probe_wait "$probe" 10 'any(w["role"] == "text_field" and w["focused"] for w in p["widgets"])' >/dev/null
  xdotool type --window "$wid" --delay 30 "$1"
  probe_wait "$probe" 10 "any(w['label'] == '$2' and (w['selected'] or w['role'] == 'check_box') and w['enabled'] for w in p['widgets'])" >/dev/null ||
    { echo "FAIL: \"$1\" does not select the row $2"; tail -1 "$probe"; exit 1; }
  xdotool key --window "$wid" Return
}
# hover LINE LABEL: moves onto the widget and waits until it is hovered;
# a widget that moved since LINE is looked up again in the newest line.
hover() {
  local line=$1 x y attempt
  for attempt in 1 2 3; do
    read -r x y < <(widget_centre "$line" "$2")
    xdotool mousemove --window "$wid" "$x" "$y"
    probe_wait "$probe" 5 "any(w['label'] == '$2' and w['hovered'] for w in p['widgets'])" >/dev/null && return 0
    line=$(tail -1 "$probe")
  done
  return 1
}
# tasks NAME OUTCOME: the number of cards of that task with that outcome (Python).
tasks() { echo "sum(1 for t in p['tasks'] if t['name'] == '$1' and t['outcome'] == '$2')"; }
rows_have() { echo "any(w['role'] == 'row' and w['label'] == '$1' for w in p['widgets'])"; }

palette_run "scan folder" "Scan folder…"
probe_wait "$probe" 30 "p['idle'] and $(rows_have docs) and $(tasks task-scan task-completed) == 1" >/dev/null ||
  { echo "FAIL: the folder was not scanned"; tail -1 "$probe"; cat "$WORK/stderr.txt"; exit 1; }
echo "ok: the folder is scanned"

# "Hash content" from the docs row's menu, in its Hashing submenu.
line=$(tail -1 "$probe")
hover "$line" docs
probe_wait "$probe" 10 "any(w['role'] == 'row' and w['label'] == 'docs' and w['hovered'] for w in p['widgets'])" >/dev/null
xdotool click --window "$wid" 3
line=$(probe_wait "$probe" 10 "any(w['role'] == 'menu_item' and w['label'] == 'Hashing' for w in p['widgets'])") ||
  { echo "FAIL: the row's menu has no Hashing submenu"; tail -1 "$probe"; exit 1; }
hover "$line" Hashing
line=$(probe_wait "$probe" 10 "any(w['role'] == 'menu_item' and w['label'] == 'Hash content' and w['enabled'] for w in p['widgets'])") ||
  { echo "FAIL: the Hashing submenu offers no Hash content"; tail -1 "$probe"; exit 1; }
hover "$line" "Hash content"
probe_wait "$probe" 10 "any(w['label'] == 'Hash content' and w['hovered'] for w in p['widgets'])" >/dev/null
xdotool click --window "$wid" 1
probe_wait "$probe" 30 "p['idle'] and $(tasks task-content-hash task-completed) == 1 and any(w['label'] == 'Hashing: docs' for w in p['widgets'])" >/dev/null ||
  { echo "FAIL: the hashing job did not complete with the folder's hash indicator"; tail -1 "$probe"; cat "$WORK/stderr.txt"; exit 1; }
python3 - "$(tail -1 "$probe")" <<'PY' || { echo "FAIL: only docs was hashed"; exit 1; }
import json, sys
p = json.loads(sys.argv[1])
labels = {w["label"] for w in p["widgets"]}
sys.exit(0 if "Hashing: other.txt" not in labels and "Hashing: big" not in labels else 1)
PY
[[ -n "${QUORVAN_E2E_KEEP:-}" ]] && screenshot "$QUORVAN_E2E_KEEP/content-hashed.png"
echo "ok: Hash content from the folder's menu hashes it"

# Keep the root's duplicate hashes updated: a first job, then one for a touched file.
palette_run "keep duplicate" "Keep duplicate hashes updated for this root"
probe_wait "$probe" 20 "p['idle'] and $(tasks task-content task-completed) == 1" >/dev/null ||
  { echo "FAIL: keeping the root updated started no job"; tail -1 "$probe"; cat "$WORK/stderr.txt"; exit 1; }
echo "ok: keeping the root updated runs a content job"
printf 'same words, changed\n' >"$WORK/tree/docs/b.txt"
palette_run "full rescan" "Full Rescan"
line=$(probe_wait "$probe" 30 "$(tasks task-scan task-completed) == 2") ||
  { echo "FAIL: the rescan did not complete"; tail -1 "$probe"; exit 1; }
python3 -c 'import json, sys
p = json.loads(sys.argv[1])
sys.exit(0 if sum(1 for t in p["tasks"] if t["name"] == "task-content") == 1 else 1)' "$line" ||
  { echo "FAIL: the touched file's job started with the rescan's end"; exit 1; }
probe_wait "$probe" 20 "p['idle'] and $(tasks task-content task-completed) == 2" >/dev/null ||
  { echo "FAIL: the touched file got no job"; tail -1 "$probe"; exit 1; }
echo "ok: a touched file gets a job after the quiet time"

# Ctrl+Q while a job reads the large file: the window waits for the job.
# The job is started from the palette on the focused folder: the row menu's
# path is the first step's, and a click there now and then lands on no
# entry, which left this step starting no job.
line=$(tail -1 "$probe")
hover "$line" big
probe_wait "$probe" 10 "any(w['role'] == 'row' and w['label'] == 'big' and w['hovered'] for w in p['widgets'])" >/dev/null ||
  { echo "FAIL: the big row is not hovered"; tail -1 "$probe"; exit 1; }
xdotool click --window "$wid" 1
probe_wait "$probe" 10 "any(w['role'] == 'row' and w['label'] == 'big' and w['focused'] for w in p['widgets'])" >/dev/null ||
  { echo "FAIL: a click does not focus the big row"; tail -1 "$probe"; exit 1; }
palette_run "hash content" "Hash content"
probe_wait "$probe" 10 "$(tasks task-content-hash running) == 1" >/dev/null ||
  { echo "FAIL: the job over the large file did not start"; tail -1 "$probe"; exit 1; }
xdotool key --window "$wid" ctrl+q
wait_exit "$QPID" 20 && status=0 || status=$?
[[ $status -eq 0 ]] || { echo "FAIL: Ctrl+Q during a job exited $status"; tail -1 "$probe"; cat "$WORK/stderr.txt"; exit 1; }
python3 - "$(tail -1 "$probe")" <<'PY' || { echo "FAIL: the window closed while the job still ran"; tail -1 "$probe"; exit 1; }
import json, sys
p = json.loads(sys.argv[1])
sys.exit(0 if not any(t["outcome"] == "running" for t in p["tasks"]) else 1)
PY
echo "ok: Ctrl+Q during a job closes once the job has ended"

echo "ok: content jobs"
