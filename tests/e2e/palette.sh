#!/usr/bin/env bash
# The command palette in the window: Ctrl+Shift+P opens it with its field
# focused, typing narrows it to one language row, Enter switches the
# interface to German and closes it; the palette's quit ends the program
# and the stored preferences keep the language.
source "$(dirname "$0")/lib.sh"
require_display_tools
run_under_xvfb "$@"
fresh_environment

portable=$WORK/portable
start_quorvan "$WORK/probe.jsonl" --portable-dir "$portable"
probe_wait "$WORK/probe.jsonl" 20 'p["idle"] and any(w["label"] == "Close" for w in p["widgets"])' >/dev/null
wid=$(window_id)
xdotool windowfocus --sync "$wid" 2>/dev/null || true

xdotool key --window "$wid" ctrl+shift+p
probe_wait "$WORK/probe.jsonl" 10 \
  'any(w["role"] == "window" and w["label"] == "Command Palette" for w in p["widgets"]) and any(w["role"] == "text_field" and w["label"] == "Type a command" and w["focused"] for w in p["widgets"])' \
  >/dev/null || { echo "FAIL: the palette did not open with its field focused"; exit 1; }
echo "ok: Ctrl+Shift+P opens the palette with the field focused"

# Rows of the palette: below the title bar, whose view selectors are radio
# buttons too.
xdotool type --window "$wid" --delay 30 deutsch
probe_wait "$WORK/probe.jsonl" 10 \
  'sum(1 for w in p["widgets"] if w["role"] in ("menu_item", "radio_button", "check_box") and w["rect"][1] >= 46) == 1 and any(w["label"] == "Deutsch" for w in p["widgets"]) and any(w["label"] == "Tools \u203a Language" for w in p["widgets"])' \
  >/dev/null || { echo "FAIL: \"deutsch\" does not leave one row under Tools › Language"; exit 1; }
echo "ok: one row under Tools › Language"

xdotool key --window "$wid" Return
probe_wait "$WORK/probe.jsonl" 10 \
  'not any(w["label"] == "Command Palette" for w in p["widgets"]) and any(w["label"].startswith("Wählen Sie") for w in p["widgets"])' \
  >/dev/null || { echo "FAIL: Enter did not close the palette into German texts"; exit 1; }
echo "ok: Enter switches to German and closes the palette"

xdotool key --window "$wid" ctrl+shift+p
probe_wait "$WORK/probe.jsonl" 10 'any(w["role"] == "text_field" and w["focused"] for w in p["widgets"])' >/dev/null
xdotool type --window "$wid" --delay 30 quit
probe_wait "$WORK/probe.jsonl" 10 \
  'sum(1 for w in p["widgets"] if w["role"] in ("menu_item", "radio_button", "check_box") and w["rect"][1] >= 46) == 1' >/dev/null ||
  { echo "FAIL: \"quit\" does not leave one row"; exit 1; }
xdotool key --window "$wid" Return
wait_exit "$QPID" 10 && status=0 || status=$?
[[ $status -eq 0 ]] || { echo "FAIL: quit from the palette exited $status"; cat "$WORK/stderr.txt"; exit 1; }
stored=$(setting "$portable/settings/quorvan.settings" app_prefs)
[[ "$stored" == *'ui_language:"de-DE"'* ]] || { echo "FAIL: stored preferences: $stored"; exit 1; }
echo "ok: quit from the palette; the stored preferences keep de-DE"
