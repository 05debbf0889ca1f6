#!/usr/bin/env bash
# Preferences and languages in the window (CI): stored preferences that do
# not read start the defaults, warn and keep the original file aside; a
# settings path no reader should wait on or swallow starts the defaults and
# says so; the welcome screen in German against its golden.
source "$(dirname "$0")/lib.sh"
require_display_tools
run_under_xvfb "$@"
fresh_environment

# 1. Damaged preferences: defaults, a warning, the original kept aside.
portable=$WORK/damaged
settings=$portable/settings/quorvan.settings
mkdir -p "$portable/settings"
original='{"app_prefs": "(view_mode:List,palette_mode:Rainbow)", "keybinding_overrides": "(bindings:{\"quit\":[\"ctrl+W\"]})"}'
printf '%s' "$original" >"$settings"
QUORVAN_LOG=warn start_quorvan "$WORK/probe1.jsonl" --portable-dir "$portable"
close_with_button "$WORK/probe1.jsonl"
grep -q "warning.*The stored preferences could not be read (Unknown variant \`Rainbow\`" "$WORK/stderr.txt" ||
  { echo "FAIL: no warning about the stored preferences"; cat "$WORK/stderr.txt"; exit 1; }
kept=("$portable"/settings/quorvan.settings.unreadable-*)
[[ ${#kept[@]} -eq 1 && -f "${kept[0]}" ]] || { echo "FAIL: no kept-aside copy: ${kept[*]}"; exit 1; }
[[ "$(cat "${kept[0]}")" == "$original" ]] || { echo "FAIL: the kept-aside copy differs"; exit 1; }
stored=$(setting "$settings" app_prefs)
[[ "$stored" == "$DEFAULT_APP_PREFS" ]] || { echo "FAIL: app_prefs after damaged preferences: $stored"; exit 1; }
[[ "$(setting "$settings" keybinding_overrides)" == '(bindings:{"quit":["ctrl+W"]})' ]] ||
  { echo "FAIL: shortcut overrides not kept"; exit 1; }
echo "ok: damaged preferences start with the defaults, warn and are kept aside"

# 2. A FIFO at the settings path, and a settings file of 5 MiB of "[": the
#    window starts at once with the defaults and says so on its status line
#    (the only text drawn in the error colour there); the FIFO is left
#    standing, the large file kept aside.
for kind in fifo brackets; do
  portable=$WORK/$kind
  settings=$portable/settings/quorvan.settings
  mkdir -p "$portable/settings"
  if [[ $kind == fifo ]]; then mkfifo "$settings"; else head -c 5242880 /dev/zero | tr '\0' '[' >"$settings"; fi
  QUORVAN_LOG=warn start_quorvan "$WORK/probe-$kind.jsonl" --portable-dir "$portable"
  probe_wait "$WORK/probe-$kind.jsonl" 20 'p["idle"] and any(w["label"] == "Close" for w in p["widgets"])' >/dev/null
  screenshot "$WORK/$kind.png"
  red=$(/usr/bin/convert "$WORK/$kind.png" -gravity south -crop 100%x30+0+0 +repage \
    -fx '(r>0.6&&g<0.3&&b<0.3)?1:0' -format '%[fx:round(mean*w*h)]' info:)
  ((red > 200)) || { echo "FAIL: $kind: no error line on the status bar ($red red pixels)"; exit 1; }
  grep -q "The settings file .* is not readable" "$WORK/stderr.txt" ||
    { echo "FAIL: $kind: no warning about the settings"; cat "$WORK/stderr.txt"; exit 1; }
  close_with_button "$WORK/probe-$kind.jsonl"
  if [[ $kind == fifo ]]; then
    [[ -p "$settings" ]] || { echo "FAIL: the FIFO at the settings path was replaced"; exit 1; }
  else
    kept=("$portable"/settings/quorvan.settings.unreadable-*)
    [[ ${#kept[@]} -eq 1 && $(stat -c %s "${kept[0]}") -eq 5242880 ]] || { echo "FAIL: large file not kept aside"; exit 1; }
    [[ "$(setting "$settings" app_prefs)" == "$DEFAULT_APP_PREFS" ]] || { echo "FAIL: no defaults written"; exit 1; }
  fi
done
echo "ok: a FIFO or an oversized settings file starts the defaults and says so"

# 3. The welcome screen in German (the system's language).
unset LANGUAGE
export LANG=de_DE.UTF-8
start_quorvan "$WORK/probe2.jsonl" --portable-dir "$WORK/german"
line=$(probe_wait "$WORK/probe2.jsonl" 20 'p["idle"] and any(w["label"] == "Close" for w in p["widgets"])')
screenshot "$WORK/welcome-de.png"
mask_sidebar_rows "$WORK/welcome-de.png" "$line"
compare_golden "$WORK/welcome-de.png" welcome-de
close_with_button "$WORK/probe2.jsonl"
echo "ok: German welcome screen"
