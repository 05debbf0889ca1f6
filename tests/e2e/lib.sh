# Shared helpers of the end-to-end scripts: a display, temporary home
# folders, the UI probe and screenshots. Sourced, not run.
set -euo pipefail

E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
BIN=${QUORVAN_TEST_BIN:?QUORVAN_TEST_BIN names the folder of the built programs}
QUORVAN=$BIN/quorvan2
QVTOOL=$BIN/qvtool

# Without xvfb-run the scripts cannot run: CI must have it; elsewhere the
# test is skipped (ctest's skip status).
require_display_tools() {
  local missing=()
  for tool in xvfb-run xdotool import /usr/bin/compare python3; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
  done
  if ((${#missing[@]})); then
    if [[ "${CI:-}" == "true" ]]; then
      echo "FAIL: missing ${missing[*]} (CI needs them: scripts/setup.sh installs them)"
      exit 1
    fi
    echo "SKIP: missing ${missing[*]}"
    exit 77
  fi
}

# Reruns the calling script under its own virtual X server unless it has one.
run_under_xvfb() {
  if [[ -z "${QUORVAN_E2E_INNER:-}" ]]; then
    QUORVAN_E2E_INNER=1 exec xvfb-run -a -s '-screen 0 1280x800x24' bash "$0" "$@"
  fi
}

# A fresh HOME and XDG folders, English texts, removed at exit.
fresh_environment() {
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/qv-e2e-XXXXXX")
  export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/config XDG_DATA_HOME=$WORK/data XDG_CACHE_HOME=$WORK/cache
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
  export LANG=C.UTF-8 LANGUAGE=en_US LC_ALL=
  unset LC_MESSAGES
  # A desktop session's bus would reach its file chooser portal: a dialog
  # opens only where a script asks for one.
  [[ -n "${QUORVAN_E2E_KEEP_BUS:-}" ]] || unset DBUS_SESSION_BUS_ADDRESS
  PIDS=()
  trap 'for p in "${PIDS[@]:-}"; do [[ -n "$p" ]] && kill "$p" 2>/dev/null || true; done; rm -rf "$WORK"' EXIT
}

# start_quorvan PROBE ARGS...: starts the window in the background.
start_quorvan() {
  local probe=$1
  shift
  : >"$probe"
  QUORVAN_UI_PROBE=$probe "$QUORVAN" "$@" >"$WORK/stdout.txt" 2>"$WORK/stderr.txt" &
  QPID=$!
  PIDS+=("$QPID")
}

# probe_wait PROBE TIMEOUT PYTHON-CONDITION: waits until a probe line makes
# the condition (over `p`, the parsed line) true; prints that line.
probe_wait() {
  python3 - "$@" <<'PY'
import json, sys, time
path, timeout, cond = sys.argv[1], float(sys.argv[2]), sys.argv[3]
deadline = time.time() + timeout
seen = 0
while time.time() < deadline:
    try:
        lines = open(path).read().splitlines()
    except FileNotFoundError:
        lines = []
    for line in lines[seen:]:
        seen += 1
        try:
            p = json.loads(line)
        except ValueError:
            continue
        if eval(cond):
            print(line)
            sys.exit(0)
    time.sleep(0.02)
print("probe: timed out waiting for " + cond, file=sys.stderr)
sys.exit(1)
PY
}

# widget_centre LINE LABEL [ROLE]: "x y" of the centre of the first widget
# with that label (and role).
widget_centre() {
  python3 -c '
import json, sys
p = json.loads(sys.argv[1])
for w in p["widgets"]:
    if w["label"] == sys.argv[2] and (len(sys.argv) < 4 or w["role"] == sys.argv[3]):
        x0, y0, x1, y1 = w["rect"]
        print(int((x0 + x1) / 2), int((y0 + y1) / 2))
        sys.exit(0)
sys.exit(1)' "$@"
}

window_id() { xdotool search --sync --name '^Quorvan$' | head -1; }

# screenshot FILE: the window as it is now.
screenshot() { import -window "$(window_id)" "$1"; }

# compare_golden SHOT NAME: fails when more than 0.5 % of the pixels differ
# (2 % fuzz) from tests/e2e/golden/NAME.png. With QUORVAN_UPDATE_GOLDENS=1
# the shot replaces the golden instead (tests/e2e/update-goldens).
compare_golden() {
  local shot=$1 golden=$E2E_DIR/golden/$2.png
  if [[ "${QUORVAN_UPDATE_GOLDENS:-}" == "1" ]]; then
    cp "$shot" "$golden"
    echo "golden renewed: $golden"
    return 0
  fi
  [[ -f "$golden" ]] || { echo "FAIL: no golden $golden"; return 1; }
  local total diff
  total=$(python3 -c 'import sys; w, h = map(int, sys.argv[1].split("x")); print(w * h)' "$(identify -format '%wx%h' "$shot")")
  diff=$(/usr/bin/compare -metric AE -fuzz 2% "$shot" "$golden" "$WORK/diff-$2.png" 2>&1 >/dev/null || true)
  diff=${diff%% *}
  if ! [[ "$diff" =~ ^[0-9.e+]+$ ]]; then
    echo "FAIL: cannot compare $shot with $golden: $diff"
    return 1
  fi
  if python3 -c 'import sys; sys.exit(0 if float(sys.argv[1]) <= float(sys.argv[2]) * 0.005 else 1)' "$diff" "$total"; then
    echo "golden $2: $diff of $total pixels differ"
  else
    mkdir -p "${QUORVAN_E2E_KEEP:-$BIN/e2e-failures}"
    cp "$shot" "$WORK/diff-$2.png" "${QUORVAN_E2E_KEEP:-$BIN/e2e-failures}/" 2>/dev/null || true
    echo "FAIL: golden $2: $diff of $total pixels differ"
    return 1
  fi
}

# mask_sidebar_rows SHOT LINE [RIGHT]: paints the sidebar's rows below its
# first group header black in SHOT (LINE: the probe line the shot was taken
# at), up to x = RIGHT when given (a window drawn over the sidebar). Which
# drives and favourite folders exist is the machine's; the header rows
# above stay in the comparison. Nothing when the sidebar is hidden.
mask_sidebar_rows() {
  local rect
  rect=$(python3 -c '
import json, sys
p = json.loads(sys.argv[1])
heads = [w for w in p["widgets"] if w["role"] == "collapsing_header"]
if heads:
    h = heads[0]
    right = int(h["rect"][2]) + 6
    if len(sys.argv) > 2:
        right = min(right, int(sys.argv[2]))
    print(0, int(h["rect"][3]) + 2, right, int(p["window"]["height"]))' "$2" ${3:+"$3"})
  [[ -n "$rect" ]] || return 0
  read -r x0 y0 x1 y1 <<<"$rect"
  convert "$1" -fill black -draw "rectangle $x0,$y0 $x1,$y1" "$1"
}

# hide_sidebar PROBE: hides the sidebar (Ctrl+B) when the newest probe line
# shows it, and waits until a later idle frame shows none. Call it once a
# start-up load has finished: the frames before the snapshot arrived had
# nothing loaded, which opens the sidebar, and whether a frame came before
# the load depends on the machine's pace.
hide_sidebar() {
  local frame
  frame=$(python3 -c '
import json, sys
p = json.loads(sys.argv[1])
if any(w["label"] == "Locations" for w in p["widgets"]):
    print(p["frame"])' "$(tail -1 "$1")")
  [[ -n "$frame" ]] || return 0
  xdotool key --window "$(window_id)" ctrl+b
  probe_wait "$1" 10 "p['frame'] > $frame and p['idle'] and not any(w['label'] == 'Locations' for w in p['widgets'])" >/dev/null ||
    { echo "FAIL: Ctrl+B did not hide the sidebar"; tail -1 "$1"; return 1; }
}

# The preferences of a first run, as the save writes them.
DEFAULT_APP_PREFS='(view_mode:Tree,column_mode:Size,palette_mode:Folder,show_drives_panel:true,show_grouping_panel:false,show_categories:true,checkbox_selection:false,column_visibility:(size:[0,1,2],files:[0,1,4],advanced:[0,2,5,3,4]),column_widths:(size:[],files:[],search:[]),last_snapshot_path:None,live_root:None,tracked_roots:[],size_format:Auto,size_base_1000:true,show_allocated_size:false,duplicate_strategy:NameAndSize,keep_content_updated:[],ignored_paths_by_root:{},ui_language:"system",auto_save:(after_scanning:Removable,after_hashing:true,after_updates:OneMinute,on_close:Ask))'

# setting FILE KEY: the text stored under KEY in a settings file (empty when absent).
setting() {
  python3 -c 'import json, sys; print(json.load(open(sys.argv[1])).get(sys.argv[2], ""))' "$1" "$2"
}

# close_with_button PROBE: clicks the title bar's Close once the window is
# idle, and waits for the program to end; fails unless it exits 0.
close_with_button() {
  local line x y status
  line=$(probe_wait "$1" 20 'p["idle"] and any(w["label"] == "Close" for w in p["widgets"])')
  read -r x y < <(widget_centre "$line" Close)
  xdotool mousemove --window "$(window_id)" "$x" "$y"
  probe_wait "$1" 10 'any(w["label"] == "Close" and w["hovered"] for w in p["widgets"])' >/dev/null
  xdotool click 1
  wait_exit "$QPID" 10 && status=0 || status=$?
  [[ $status -eq 0 ]] || { echo "FAIL: Close exited $status"; cat "$WORK/stderr.txt"; return 1; }
}

# cpu_ticks PID: user + system clock ticks of the process so far.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# wait_exit PID TIMEOUT: the exit status, or 124 when still running.
wait_exit() {
  local pid=$1 timeout=$2 waited=0
  while kill -0 "$pid" 2>/dev/null; do
    sleep 0.05
    waited=$((waited + 1))
    if ((waited > timeout * 20)); then return 124; fi
  done
  wait "$pid"
}

# open_folder_chooser CLASS: runs scan_folder from the palette and waits
# for the GTK folder chooser whose window has CLASS (zenity's or the
# desktop portal's); its window id goes to DIALOG.
open_folder_chooser() {
  local class=$1 wid
  probe_wait "$WORK/probe.jsonl" 20 'p["idle"] and any(w["label"] == "Close" for w in p["widgets"])' >/dev/null
  wid=$(window_id)
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
  xdotool key --window "$wid" ctrl+shift+p
  probe_wait "$WORK/probe.jsonl" 10 'any(w["role"] == "text_field" and w["focused"] for w in p["widgets"])' >/dev/null
  xdotool type --window "$wid" --delay 30 "scan folder"
  probe_wait "$WORK/probe.jsonl" 10 'any(w["label"] == "Scan folder…" for w in p["widgets"])' >/dev/null ||
    { echo "FAIL: the palette does not offer Scan folder"; return 1; }
  xdotool key --window "$wid" Return
  DIALOG=$(timeout 30 xdotool search --sync --onlyvisible --class "$class" | head -1) || true
  [[ -n "$DIALOG" ]] || { echo "FAIL: no $class window"; cat "$WORK/stderr.txt"; return 1; }
}

# choose_folder_through CLASS FOLDER: chooses FOLDER in that chooser and
# waits until it is the open snapshot. FOLDER must hold no subfolder: the
# chooser's inline completion would add one to the typed path.
choose_folder_through() {
  local class=$1 folder=$2
  open_folder_chooser "$class"
  xdotool windowfocus --sync "$DIALOG"
  # The chooser may open on its recent files, where nothing can be chosen:
  # home first, then the typed location, then the choice.
  xdotool key alt+Home ctrl+l
  xdotool type --delay 20 "$folder/"
  xdotool key Return
  probe_wait "$WORK/probe.jsonl" 30 \
    "any(s['root'].rstrip('/') == '$folder' for s in p.get('snapshots', []))" >/dev/null ||
    { echo "FAIL: the chosen folder was not scanned"; cat "$WORK/stderr.txt"; return 1; }
  # Without a window manager nothing gives the focus back.
  xdotool windowfocus --sync "$(window_id)" 2>/dev/null || true
}
