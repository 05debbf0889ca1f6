#!/usr/bin/env bash
# An encrypted zip asks for its password: Ctrl+O opens it through the
# dialog answers file, the scan fails for want of a password and the
# passwords window asks; typing it and Return scans the archive again once
# the prompt about the failed first scan (unsaved) is answered with N; the
# members are listed. Afterwards neither the settings, the probe nor the
# dialog requests hold the password.
source "$(dirname "$0")/lib.sh"
require_display_tools
run_under_xvfb "$@"
fresh_environment

password=Kx7-secret-Q
mkdir -p "$WORK/src/d"
printf 'secret content' >"$WORK/src/d/f"
printf 'more' >"$WORK/src/g"
(cd "$WORK/src" && bsdtar --format zip --options zip:encryption=aes256 --passphrase "$password" -cf "$WORK/enc.zip" d g)
export QUORVAN_DIALOG_ANSWERS=$WORK/answers
printf '%s\n' "$WORK/enc.zip" >"$QUORVAN_DIALOG_ANSWERS"

start_quorvan "$WORK/probe.jsonl"
probe_wait "$WORK/probe.jsonl" 20 'p["idle"] and any(w["label"] == "Close" for w in p["widgets"])' >/dev/null
wid=$(window_id)
xdotool windowfocus --sync "$wid" 2>/dev/null || true
xdotool key --window "$wid" ctrl+o
probe_wait "$WORK/probe.jsonl" 20 'any(w["role"] == "button" and w["label"] == "Apply" for w in p["widgets"])' \
  >/dev/null || { echo "FAIL: the passwords window did not open"; cat "$WORK/stderr.txt"; exit 1; }
echo "ok: the encrypted zip asks for its password"

xdotool type --window "$wid" --delay 30 "$password"
xdotool key --window "$wid" Return
probe_wait "$WORK/probe.jsonl" 10 'any(w["label"] == "Don’t Save" for w in p["widgets"])' >/dev/null ||
  { echo "FAIL: no prompt about the failed first scan"; exit 1; }
xdotool key --window "$wid" n
probe_wait "$WORK/probe.jsonl" 30 \
  "any(s['root'] == '$WORK/enc.zip' and s['nodes'] >= 4 for s in p.get('snapshots', []))" >/dev/null ||
  { echo "FAIL: the members were not listed"; cat "$WORK/stderr.txt"; exit 1; }
echo "ok: with the password the members are listed"

xdotool key --window "$wid" ctrl+q
probe_wait "$WORK/probe.jsonl" 10 'any(w["label"] == "Don’t Save" for w in p["widgets"])' >/dev/null
xdotool key --window "$wid" n
wait_exit "$QPID" 20 && status=0 || status=$?
[[ $status -eq 0 ]] || { echo "FAIL: exit $status"; exit 1; }
for f in "$WORK/probe.jsonl" "$QUORVAN_DIALOG_ANSWERS.requests" "$WORK/stdout.txt" "$WORK/stderr.txt"; do
  ! grep -qF "$password" "$f" || { echo "FAIL: $f holds the password"; exit 1; }
done
! grep -rqF "$password" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" || { echo "FAIL: a stored file holds the password"; exit 1; }
echo "ok: the password is in no file"
