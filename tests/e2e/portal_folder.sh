#!/usr/bin/env bash
# The real folder chooser through the desktop portal: on a session bus of
# its own, scan_folder asks org.freedesktop.portal.FileChooser, whose GTK
# dialog chooses the folder (its file:// answer decoded). Skipped without
# the portal packages.
source "$(dirname "$0")/lib.sh"
require_display_tools
for tool in dbus-run-session /usr/libexec/xdg-desktop-portal /usr/libexec/xdg-desktop-portal-gtk; do
  command -v "$tool" >/dev/null || { echo "SKIP: no $tool"; exit 77; }
done
run_under_xvfb "$@"
if [[ -z "${QUORVAN_E2E_BUS:-}" ]]; then
  QUORVAN_E2E_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
QUORVAN_E2E_KEEP_BUS=1 fresh_environment
unset QUORVAN_DIALOG_ANSWERS

# A name that needs escaping in the portal's URI answer.
folder="$WORK/tree with space"
mkdir -p "$folder"
printf 'alpha' >"$folder/a"
start_quorvan "$WORK/probe.jsonl" --portable-dir "$WORK/portable"
choose_folder_through xdg-desktop-portal-gtk "$folder"
echo "ok: the portal's folder chooser scans the chosen folder"
# Quitting while a chooser is open closes the portal's dialog with the window.
open_folder_chooser xdg-desktop-portal-gtk
xdotool windowfocus --sync "$(window_id)" 2>/dev/null || true
xdotool key --window "$(window_id)" ctrl+q
probe_wait "$WORK/probe.jsonl" 10 'any(w["label"] == "Don’t Save" for w in p["widgets"])' >/dev/null ||
  { echo "FAIL: no prompt for the unsaved scan"; exit 1; }
xdotool key --window "$(window_id)" n
wait_exit "$QPID" 20 && status=0 || status=$?
[[ $status -eq 0 ]] || { echo "FAIL: N exited $status"; cat "$WORK/stderr.txt"; exit 1; }
for _ in $(seq 100); do
  xdotool search --onlyvisible --class xdg-desktop-portal-gtk >/dev/null || break
  sleep 0.1
done
if xdotool search --onlyvisible --class xdg-desktop-portal-gtk >/dev/null; then
  echo "FAIL: the portal's dialog outlived the window"
  exit 1
fi
echo "ok: quitting closed the open chooser"
