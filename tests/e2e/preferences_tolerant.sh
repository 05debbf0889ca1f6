#!/usr/bin/env bash
# A hand-written preferences record (record names, spaces and line breaks,
# older names, an unknown field, trailing commas) and shortcut overrides come
# back from a run in their canonical one-line form.
source "$(dirname "$0")/lib.sh"
require_display_tools
run_under_xvfb "$@"
fresh_environment

portable=$WORK/tolerant
settings=$portable/settings/quorvan.settings
mkdir -p "$portable/settings"
python3 - "$settings" <<'PY'
import json, sys
prefs = """PersistedAppPrefs(
    view_mode: List,
    show_types_panel: true,
    palette_mode: Type,
    column_visibility: ColumnVisibility(size: [2, 0], files: [0, 4], advanced: [0]),
    column_widths: ColumnWidths(size: [(0, 300)], files: [], search: [],),
    a_field_from_a_newer_version: { "x": [1, 2.5, Some(None)] },
    keep_content_updated: ["/data/b", "/data/a/", "/data/a"],
    ui_language: "en-US",
    auto_save: AutoSave(on_quit: Never),
)"""
overrides = 'ShortcutOverrides(\n  bindings: { "quit": [ "Shift + Ctrl + F5", "bogus" ], },\n)'
json.dump({"app_prefs": prefs, "keybinding_overrides": overrides}, open(sys.argv[1], "w"))
PY
QUORVAN_LOG=warn start_quorvan "$WORK/probe.jsonl" --portable-dir "$portable"
close_with_button "$WORK/probe.jsonl"
expected='(view_mode:List,column_mode:Size,palette_mode:Extension,show_drives_panel:true,show_grouping_panel:true,show_categories:true,checkbox_selection:false,column_visibility:(size:[0,2],files:[0,4],advanced:[0]),column_widths:(size:[(0,300.0)],files:[],search:[]),last_snapshot_path:None,live_root:None,tracked_roots:[],size_format:Auto,size_base_1000:true,show_allocated_size:false,duplicate_strategy:NameAndSize,keep_content_updated:["/data/a/","/data/b"],ignored_paths_by_root:{},ui_language:"en-US",auto_save:(after_scanning:Removable,after_hashing:true,after_updates:OneMinute,on_close:Never))'
stored=$(setting "$settings" app_prefs)
[[ "$stored" == "$expected" ]] || { echo "FAIL: app_prefs came back as"; echo "$stored"; exit 1; }
grep -q "Ignoring unparsable shortcut override \"bogus\" for 'quit'" "$WORK/stderr.txt" ||
  { echo "FAIL: no warning about the unparsable override"; cat "$WORK/stderr.txt"; exit 1; }
[[ "$(setting "$settings" keybinding_overrides)" == '(bindings:{"quit":["Shift + Ctrl + F5","bogus"]})' ]] ||
  { echo "FAIL: overrides came back as $(setting "$settings" keybinding_overrides)"; exit 1; }
ls "$portable"/settings/quorvan.settings.unreadable-* >/dev/null 2>&1 && { echo "FAIL: a readable record was kept aside"; exit 1; }
echo "ok: a hand-written record comes back in canonical form"
