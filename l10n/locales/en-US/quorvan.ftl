### Quorvan interface messages: US English, the source language.
### Every message id the program looks up is here; the other languages fall back to these texts.

## Common terms and shared errors

common-dismiss = Dismiss
common-busy = Busy
common-offline = Offline
common-no-snapshot-loaded = No snapshot loaded
common-no-item-selected = No item selected
common-not-searching = Not searching
common-already-at-root = Already at root
common-path-not-found = Path not found
common-not-available-context = Not available here
common-nothing-copied = Nothing copied
common-command-in-progress = Command in progress
common-scan-in-progress = A scan is in progress
common-scan-already-in-progress = A scan is already in progress
common-only-primary-editable = Only primary snapshot can be edited
common-only-folders-rescan = Only folders can be rescanned
common-only-folders-ignore = Only folders can be removed and ignored
common-cannot-ignore-root = Cannot ignore the root folder
common-cannot-trash-root = Cannot move the root folder to the trash
common-cannot-copy-root = Cannot copy the root folder
common-cannot-remove-root = Cannot remove the root folder
common-cannot-rename-root = Cannot rename the root folder
common-no-paste-target = No paste target
common-source-snapshot-gone = The source snapshot is no longer loaded
common-target-snapshot-gone = The target snapshot is no longer loaded
common-load-to-rescan = Load a snapshot to rescan
common-no-snapshot-to-rescan = No snapshot loaded to rescan
common-no-scan-in-progress = No scan in progress
common-no-node = No item
common-only-files-archive = Only files can be scanned as archives
common-not-an-archive = Not an archive
common-inside-archive = Not available inside an archive
common-mixed-archive = Archive members cannot be combined with other files
common-failed-resolve-path = Could not resolve the path
common-failed-resolve-terminal-path = Could not resolve a folder for the terminal

## Ages and durations

time-age-unknown = -
age-compact-seconds = { $seconds }s
age-compact-minutes = { $minutes }m
age-compact-hours = { $hours }h
age-compact-hours-minutes = { $hours }h { $minutes }m
age-compact-days = { $days }d
age-compact-days-hours = { $days }d { $hours }h
age-compact-years = { $years }y
age-compact-years-days = { $years }y { $days }d
scan-duration-zero = 0s
scan-duration-ms = { $value }ms
scan-duration-s = { $value }s
scan-duration-min = { $value }min
scan-duration-h = { $value }h

## Command palette

palette-title-command = Command Palette
palette-hint-type-command = Type a command
palette-empty-no-matches = No matching commands
palette-cat-developer = Developer

## View modes and column modes

mode-column-size = Size
mode-column-files = Files
mode-column-search = Search
mode-column-size-desc = Show total size per folder in the tree column.
mode-column-files-desc = Show file counts per folder in the tree column.
mode-column-search-desc = Show search hit counts in the tree column.
mode-view-tree = Tree
mode-view-list = List
mode-view-map = Map
mode-view-ring = Ring
mode-view-duplicates = Duplicates
mode-view-tree-desc = Hierarchical tree of folders and files.
mode-view-list-desc = Flat, sortable list of files.
mode-view-map-desc = Treemap of disk usage by folder.
mode-view-ring-desc = Ring chart of space usage by folder.
mode-view-duplicates-desc = Find duplicate files in the snapshot.

## Duplicate strategies

dup-strategy-name-size = Name + Size
dup-strategy-content = Content (hash)
dup-strategy-fuzzy-name = Fuzzy name

## Options and language choice

opt-language = Language
lang-system-default = System default (follow OS)
opt-show-files = Show files
opt-show-package = Show package contents
opt-match-path = Search full paths
opt-show-full-paths = Show full paths
opt-size-base-1000 = Use decimal units (1000)
opt-show-allocated = Show allocated space

## Size formats

size-format-auto = Auto
size-format-gb = GB
size-format-mb = MB
size-format-kb = KB

## Commands and command texts

cmd-toggle-sidebar-label = Show locations sidebar
cmd-toggle-sidebar-desc = Show or hide the locations sidebar with drives, folders, and their scans.
cmd-toggle-extensions-panel-label = Show extensions panel
cmd-toggle-extensions-panel-desc = Show or hide the filename-extension breakdown panel.
cmd-focus-search-label = Find…
cmd-focus-search-desc = Focus the search field to filter the tree.
cmd-quit-label = Quit
cmd-quit-desc = Exit the application.
cmd-open-command-palette-label = Command palette…
cmd-open-command-palette-desc = Search and run any command by name.
cmd-toggle-search-label = Search
cmd-toggle-search-desc = Switch the tree column to search mode, or back to size/files.
cmd-toggle-hidden-label = Show hidden files
cmd-toggle-hidden-desc = Include or hide dotfiles and other hidden entries.
cmd-close-snapshot-label = Close snapshot
cmd-close-snapshot-desc = Unload the current snapshot and return to the welcome state.
cmd-stop-scan-label = Stop scan
cmd-stop-scan-desc = Cancel the directory scan currently in progress.
cmd-rescan-label = Full Rescan
cmd-rescan-desc = Rescan the entire snapshot root from disk and refresh the tree.
cmd-options-menu-label = Menu
cmd-options-menu-desc = Open application menu
cmd-export-svg-label = Export as SVG…
cmd-export-svg-desc = Save the current Map or Ring view as a vector image.
cmd-save-snapshot-label = Save Snapshot
cmd-save-snapshot-desc = Update the focused live snapshot or capture a new history point.
cmd-save-all-snapshots-label = Save All
cmd-save-all-snapshots-desc = Save every loaded snapshot.
cmd-export-snapshot-label = Export Snapshot…
cmd-export-snapshot-desc = Write the focused snapshot to a .fssz file.
cmd-toggle-developer-label = Developer mode
cmd-toggle-developer-desc = Show developer tools and debugging commands.
cmd-cancel-search-label = Close search
cmd-cancel-search-desc = Leave search mode and restore the previous column mode.
cmd-zoom-out-label = Go to parent folder
cmd-zoom-out-desc = Navigate to the parent folder in zoomed views.
cmd-switch-map-or-ring = Switch to Map or Ring view
cmd-scan-folder-label = Scan folder…
cmd-scan-folder-desc = Scan a folder on disk and build a new snapshot.
cmd-start-archive-label = Open archive…
cmd-start-archive-desc = Open a supported archive and scan it as a snapshot.
cmd-load-snapshot-label = Open snapshot…
cmd-load-snapshot-desc = Load a previously saved snapshot (.fssz) from disk.
cmd-reveal-in-fm-label = Show in { $name }
cmd-reveal-in-fm-desc = Show this item in the file manager.
cmd-copy-path-label = Copy path
cmd-copy-path-desc = Copy the full path to the clipboard (shell-escaped).
cmd-copy-as-text-label = Debug: Copy as Text
cmd-copy-as-text-desc = Copy this subtree as indented text.
cmd-open-terminal-label = Open in terminal
cmd-open-terminal-desc = Open a terminal in this folder.
cmd-rescan-folder-label = Rescan Folder
cmd-rescan-folder-desc = Rescan only this folder and its subtree from disk.
cmd-ignore-label = Ignore
cmd-ignore-desc = Hide this folder from the snapshot and add it to the ignore list.
cmd-stop-ignoring-label = Stop Ignoring
cmd-stop-ignoring-desc = Remove this folder from the ignore list and rescan.
cmd-trash-label-macos = Move to Trash
cmd-trash-desc-macos = Move the selected items to the trash.
cmd-extract-to-label = Extract To…
cmd-extract-to-desc = Extract the selected archive members to a folder.
cmd-extract-to-dialog-title = Choose extraction destination
cmd-extract-empty-folder = This folder contains no files
cmd-scan-archive-label = Scan Archive
cmd-scan-archive-desc = Treat this archive as a folder and scan its contents.
cmd-expand-all-label = Expand all
cmd-expand-all-desc = Expand this folder and every folder below it.
cmd-collapse-all-label = Collapse all
cmd-collapse-all-desc = Collapse this folder and every folder below it.
cmd-copy-node-label = Copy (subtree)
cmd-copy-node-desc = Remember this subtree to paste it elsewhere.
cmd-paste-nodes-label = Paste
cmd-paste-nodes-desc = Paste the copied subtree into this folder.
cmd-remove-node-label = Remove (mark deleted)
cmd-remove-node-desc = Mark this entry as deleted in the snapshot.
cmd-rename-node-label = Rename…
cmd-rename-node-desc = Give this entry a new name in the snapshot.
cmd-copy-to-label = Copy to…
cmd-copy-to-desc = Copy the selected items to another folder.
cmd-move-to-label = Move to…
cmd-move-to-desc = Move the selected items to another folder.
cmd-open-website-label = Visit website
cmd-open-website-desc = Open the Quorvan website in your browser
cmd-open-licenses-label = Third-party licenses
cmd-open-licenses-desc = View component licenses on the Quorvan website

## File dialog filters

dialog-filter-archive = Archive
dialog-filter-all-files = All Files
dialog-filter-fssz = FileSystem Snapshot (FSSZ)

## Background progress

bg-trash-progress-macos = Moving to Trash...
bg-extract-progress = Extracting...
bg-eject-progress = Ejecting drive…
bg-copy-progress = Copying...
bg-move-progress = Moving...

## Toolbar

toolbar-search-hint = Search
toolbar-files = Files
toolbar-folders = Folders
toolbar-errors-only = Errors (only)
toolbar-close-search = Close search
toolbar-coming-soon = Coming soon
toolbar-edit-snapshot-props = Edit snapshot properties…
toolbar-filters = Filters
toolbar-edit-snapshot-props-hover = Edit root path (developer mode)
toolbar-memory = Memory…
toolbar-memory-hover = Show memory usage and breakdown

## Status texts

status-loading = Loading
status-searching = Searching…
status-ready = Ready
status-free-space = Free: { $space }
status-error-line = Error: { $message }
status-settings-unreadable = The settings file could not be read: the default settings are used
status-dup-summary = { $groups } duplicate groups, { $wasted } wasted
status-search-matching = { $count } matching
status-search-files = { $count } files
status-search-folders = { $count } folders
status-root-summary = { $items }, { $size }
status-search-timings = search { $search_ms }ms, sort { $sort_ms }ms

## Locations sidebar

side-unsaved-changes = Unsaved changes
side-locations = Locations
side-unload-hint = Unload from view
side-scan-add-hint = Scan and add to view
side-add-hint = Add to view
side-add-location = Scan or open…
side-favorites-count = Favorites · { $count }
side-add-favorite = Add to Favorites
side-remove-favorite = Remove from Favorites
side-restore-favorites = Restore Default Favorites
side-online-count = Drives · { $count }
side-offline-count = Drives (Offline) · { $count }
side-folders-count = Folders · { $count }
side-offline-folders-count = Folders (Offline) · { $count }
side-toggle-click-hint = { $key }-click to add to or remove from the view
side-context-menu-hint = Right-click for more options
side-group-load-hint = Load every scan in this group into the view
side-group-unload-hint = Unload every scan in this group
side-drive-usage = { $used } of { $total }
side-history = { $count } saved scans
side-history-live = Live view and { $count } saved scans
side-live-play = Resume live updates
side-live-pause = Pause live updates
side-open-location = Open location
side-eject-drive = Eject drive
side-show-file = Show snapshot file
side-resume-live = Resume live view
side-delete = Delete snapshot…
side-confirm-delete = Delete
side-delete-history = Delete history ({ $count })…
side-delete-title = Delete snapshots?
side-delete-confirm = Delete { $count } snapshot file(s) from disk? Loaded views remain available until closed.

## Breadcrumbs

breadcrumb-no-siblings = No siblings
breadcrumb-no-sibling-folders = No sibling folders

## Tree and table

tree-columns-heading = Columns
tree-columns-reset = Reset columns
tree-col-folder = Folder
tree-col-name = Name
tree-col-percent = Percent
tree-col-size = Size
tree-col-files = Files
tree-col-folders = Folders
tree-col-modified = Modified
tree-col-scan-time = Scan time
tree-scan-time-hover = Sum of recorded scan time for this folder and all descendants. Parallel work overlaps, so this is not elapsed time.
tree-col-duplicates = Duplicates
tree-col-compressed-size = Compressed
tree-col-compression-ratio = Ratio
tree-col-unknown = Unknown
tree-size-raw-bytes = { $bytes } bytes
tree-scan-ms = { $ms } ms
tree-scan-sec = { $secs } s
tree-scan-clock = { $m }:{ $s }
tree-row-error-hover = Error: { $detail }
tree-folder-link = Folder link
tree-folder-not-scanned = Not scanned
tree-link-destination = Points to: { $target }
tree-link-destination-unavailable = Destination unavailable
tree-link-not-scanned = Linked contents aren't included in this scan.
tree-special-folder-not-scanned = Contents aren't included because this folder uses a special Windows folder type.
tree-mount-not-scanned = Contents aren't included because this folder is a mount on another filesystem.
tree-folder-scanning = Scanning this folder
tree-folder-incomplete = Folder is incomplete: some contents could not be read
tree-descendants-incomplete = This folder contains incomplete contents: some files or folders could not be read
tree-folder-pending = Folder needs scanning or refreshing
tree-descendants-scanning = Scanning folders inside this folder
tree-descendants-pending = Folders inside need scanning or refresh completion
tree-free-space = { $space } free

## Main panel

main-scanning = Scanning...
main-loading-file = Loading { $name }…
main-loading-path = Loading { $path }…
main-loading-generic = Loading…
welcome-pick-drive = Pick a drive or folder to scan

## Windows, buttons and small dialogs

app-window-title = Quorvan
app-glfw-title = Quorvan - GLFW
app-memory-window-title = Memory
app-rename-window-title = Rename
app-snapshot-props-title = Edit snapshot properties
app-btn-ok = OK
app-btn-cancel = Cancel
app-btn-apply = Apply
app-rename-name-hint = Name
app-dev-root-path-hint = /path/to/root
dev-snapshot-root-label = Root path:

## Snapshot actions and errors

action-add-snapshot = Add snapshot
action-unload-snapshot = Unload snapshot
action-replace-snapshot = Show only this snapshot
action-no-snapshot-rescan = No snapshot available to rescan
action-no-snapshot-archive = No snapshot available for archive scan
err-folder-path-missing = Folder path no longer exists
err-scan-target-missing = Scan target no longer exists in the snapshot
err-save-edited-snapshot = Could not save the edited snapshot: { $error }

## Archive passwords

archive-passwords-window-title = Archive Passwords
archive-passwords-intro = Enter passwords to scan protected archives:

## Memory and performance

memory-heading = Process memory
memory-rss-line = { performance-working-set }: { $size }
memory-rss-unavailable = { performance-working-set }: unavailable
memory-breakdown-heading = Estimated breakdown (app data)
memory-total-estimated = Total (estimated):
memory-footnote = Estimates exclude allocator overhead and shared libraries. Working set is the process resident memory.
memory-snapshot-label = Snapshot: { $name }
memory-node-list-cache = Node list cache (flat row IDs)
memory-view-state-cache = View state cache (treemap/ring)
memory-extension-groups-cache = Extension groups cache
memory-duplicate-groups-cache = Duplicate groups cache
memory-search-result-ids = Search result (node IDs)
memory-bytes-gib = { $value } GiB
memory-bytes-mib = { $value } MiB
memory-bytes-kib = { $value } KiB
memory-bytes-b = { $bytes } B
performance-frame-time = Frame time
performance-working-set = Working set
performance-cpu = CPU

## Search and text input

text-input-clear = Clear
search-all-locations = Search all locations
search-no-matches-in = No matches in { $folder }
search-no-matches = No matches
search-anywhere = Search anywhere
search-anywhere-help = On: implicit * at both ends (report matches anywhere). Off: report* starts with report; *.ts ends with .ts; report*.ts does both.

## Selection

selection-title = Selection
selection-toggle-panel = Show selection panel
selection-toggle-checkboxes = Use selection checkboxes
selection-toggle-checkboxes-desc = Show checkboxes to select folders with exceptions. Without them, selection works like a file manager's.
selection-clear = Clear selection
selection-summary = { $entries } entries · { $files } files · { $folders } folders · { $size }
selection-size-with-archives = { $size } + { $archive } inside archives
selection-size-help = Folder sizes use the snapshot's allocated-size accounting. Expanded archive contents are reported separately; exceptions inside an archive do not shrink its container file.
selection-except = Except: { $path }
selection-included = Included: { $path }
selection-with-exceptions = { $path } (with exceptions)
selection-remove = Remove
selection-remove-inclusion = Remove inclusion
selection-include-again = Include again

## Live snapshots

live-current = Live
live-paused = Paused
live-needs-rescan = Needs rescan
live-polled = Polled

## Tasks

tasks-title = Tasks
tasks-toggle = Show tasks
tasks-clear = Clear finished
tasks-close = Close
tasks-started = Started: { $at }
tasks-finished-at = Finished: { $at }
tasks-issue-count = Issues: { $count }
tasks-omitted = { $count } earlier messages omitted
tasks-effects-remain = Completed operations remain; cancellation does not undo them.
tasks-items = { $done } / { $total } items
tasks-count = { $count } items
tasks-results = { $done } succeeded, { $failed } failed
tasks-bytes = { $count } bytes copied
tasks-rate = { $count } items/s
tasks-live-pending = { $count } updates pending
tasks-live-processing = Processing { $count } updates
tasks-live-folders-left = { $count } folders left
task-copy = Copy
task-move = Move
task-trash = Trash
task-extract = Extract
task-eject-diagnostics = Find open drive files
task-scan = Scan
tasks-card-scan = Scan
task-load = Load snapshot
tasks-card-load = Load
task-live = Live updates
task-saving = Saving snapshot
tasks-card-save = Save
task-save-failed = Scan completed, but the snapshot could not be saved.
task-completed = Completed
task-issues = Completed with issues
tasks-card-completed-issues = Completed · { $count } issues
task-failed = Failed
task-cancelled = Cancelled
task-cancelling = Cancelling
task-running = Running
task-started = Started
task-detached = This operation was detached or superseded; its result did not replace the current session.
task-rescan-required = Some changes may be incomplete. Rescan the affected folders.
task-live-cancel-help = Cancel stops the current refresh; tracking remains enabled.
tasks-context-omitted = { $count } additional source paths omitted
tasks-view-log = View log
tasks-log-title = Task log
tasks-copy-log = Copy to clipboard
tasks-copy-selection = selected files
tasks-copy-calculating = Calculating…
tasks-copy-bytes = { $size }
tasks-copy-files-progress = { $done } / { $total } files
tasks-copy-files = { $count } files
tasks-copy-speed = { $size }/s
tasks-copy-average = { $size }/s average
tasks-copy-remaining = ~{ $time } left
task-waiting-refresh = Waiting for the current update to finish
task-waiting-filesystem = Waiting for conflicting filesystem work
file-command-source-changed = The source document changed while choosing a destination. Select the files again.
task-content = Content duplicates
task-content-sampling = Reading prefixes
task-content-full = Reading full content
task-pause = Pause
task-resume = Resume
task-paused = Paused
task-content-hash = Content hashing
task-integrity-create = Create content baseline
task-integrity-verify = Verify content baseline
task-classification-totals = Calculating folder totals
task-classification-metadata = Classifying files
task-classification = Identify file contents

## Menus

menu-file = File
menu-view = View
menu-view-mode = View as
menu-columns = Columns
menu-panels = Panels
menu-size-display = Size display
menu-edit = Edit
menu-tools = Tools
menu-help = Help
menu-hashing = Hashing

## Content hashing and duplicates by content

content-find = Find content duplicates
content-busy = Content acquisition is running
content-observed = Full observation
content-stale = Stale hash
content-age-unknown = Read age unknown
content-excluded = Hash excluded
content-failed = Hash failed
content-queued = Hash queued
content-summary = { $groups } content groups · { $bytes } redundant logical bytes · observed evidence, savings unknown
content-coverage = { $observed } full observations · { $offline } offline observations · { $unknown } offline unknown
content-coverage-skipped = { $excluded } excluded · { $unsupported } unsupported · { $rejected } prefix rejected · { $failed } failed
content-rule-include = Include in content hashing
content-rule-exclude = Exclude from content hashing
content-rule-inherit = Inherit hashing policy
content-unsupported = Hash unsupported
content-prefix-rejected = Prefix differs · full hash unknown
content-bytes = { $bytes } logical bytes read
content-coverage-scope = { $eligible } eligible · { $candidates } candidates · { $aliases } aliases reused
content-hash = Hash content
content-folder-coverage = Included files: { $full } full, { $partial } partial, { $remaining } remaining ({ $total } total)
content-partial = Partial hash (prefix)
content-keep-updated = Keep duplicate hashes updated for this root

## Content integrity

integrity-title = Content integrity
integrity-create = Create or replace baseline for this root
integrity-verify = Verify baseline with fresh reads
integrity-show = Show content integrity…
integrity-version = Baseline version { $version }
integrity-no-baseline = Create a baseline with fresh full reads to record the contents future checks will verify.
integrity-incomplete-baseline = The partial baseline was retained, but has not replaced the accepted baseline. See Tasks for its saved path.
integrity-coverage = { $baseline } expected · { $verified } verified · { $changed } changed · { $missing } missing · { $unavailable } unavailable · { $excluded } excluded
integrity-read-bytes = Freshly read bytes: { $bytes }
integrity-match = Match
integrity-changed = Changed
integrity-new = New
integrity-missing = Missing
integrity-unavailable = Unavailable
integrity-unstable = Unstable
integrity-last-success = Oldest successful verification: { $age }
integrity-unknown-success = Never successfully verified
integrity-expected = Expected
integrity-observed = Observed
integrity-unavailable-action = Wait for current work or select an acquired root with a baseline.
integrity-audit-source = Latest audit source: { $source }

## Classification

classification-identify = Identify file contents
classification-unavailable = Available for acquired locations when scanning and identification have finished.
classification-calculate = Calculate
classification-auto-calculate = Auto Calculate
classification-idle = Calculate to see categories.
classification-start = Classify files
classification-cancelled = Classification cancelled. Start classification again to continue.
classification-column = Identified as
classification-preparing = Identifying…
classification-declared = Declared
classification-contextual = Detected from context
classification-heuristic = Likely
classification-inherited = Inherited from { $path }
classification-incomplete = Some evidence is unavailable or has not been read.
classification-content-observed = Stored content evidence; files may have changed since identification.
classification-covered = Individual classification skipped; included in { $path }.
classification-unknown = Unknown
classification-no-match = No matching rule
classification-class-role-cache = Cache
classification-class-role-generated = Generated
classification-class-role-build-output = Build output
classification-class-role-temporary = Temporary
classification-class-role-dependencies = Dependencies
classification-class-role-backup = Backup
classification-class-role-recovery = Recovery data
classification-class-role-logs = Logs
classification-class-role-diagnostics = Diagnostics
classification-class-role-manifest = Project manifest
classification-class-role-dependency-lock = Dependency lockfile
classification-class-repository-git = Git repository
classification-class-repository-metadata = Repository metadata
classification-class-package-application = Application package
classification-class-project-rust = Rust project
classification-class-workspace-cargo = Cargo workspace
classification-class-package-cargo = Cargo package
classification-class-project-python = Python project
classification-class-project-node = Node project
classification-class-project-go = Go module
classification-class-workspace-go = Go workspace
classification-class-project-dotnet = .NET project
classification-class-project-godot = Godot project
classification-class-project-video = Video project
classification-class-project-audio = Audio project
classification-class-environment-python = Python environment
classification-class-library-photos = Photo library
classification-class-library-ebooks = E-book library
classification-class-library-games = Game library
classification-class-game-saves = Saved games
classification-class-backup-device = Device backup
classification-class-profile-browser = Browser profile
classification-class-profile-mail = Mail profile
classification-class-generated-previews = Photo previews
classification-class-location-downloads = Downloads
classification-class-location-desktop = Desktop
classification-class-location-documents = Documents folder
classification-class-location-pictures = Pictures folder
classification-class-location-music = Music folder
classification-class-location-videos = Videos folder
classification-class-storage-onedrive = OneDrive
classification-class-cache-browser = Browser cache
classification-class-cache-thumbnails = Thumbnail cache
classification-class-cache-shader = Shader cache
classification-class-cache-packages = Package cache
classification-class-windows-update-downloads = Windows Update downloads
classification-class-windows-previous-installation = Previous Windows installation
classification-class-diagnostics-crash-dumps = Crash dumps
classification-class-diagnostics-error-reports = Windows error reports
classification-class-mail-outlook = Outlook data
classification-class-recovery-office = Office recovery files
classification-class-package-installer = Installation packages
classification-class-storage-trash = Trash
classification-class-storage-cloud-placeholder = Cloud placeholder
classification-class-download-incomplete = Incomplete download
classification-class-content-image = Images
classification-class-content-audio = Audio
classification-class-content-document = Documents
classification-class-container-archive = Archive
classification-class-data-sqlite = SQLite database
classification-class-format-png = PNG image
classification-class-format-jpeg = JPEG image
classification-class-format-gif = GIF image
classification-class-format-webp = WebP image
classification-class-format-tiff = TIFF image
classification-class-format-pdf = PDF document
classification-class-format-wave = WAVE audio
classification-class-format-flac = FLAC audio
classification-class-format-zip = ZIP container
classification-class-format-gzip = Gzip archive
classification-class-format-7zip = 7-Zip archive
classification-toggle = Show categories
classification-categories = Categories
classification-extensions = Extensions
classification-identify-help = Read bounded file headers at current scan locations. Saved snapshots retain their stored evidence. This does not verify file integrity.
classification-overlap = Categories overlap; their sizes cannot be added together.
classification-all = All files
classification-filter = Showing: { $category }
classification-why = Why identified?
classification-select = Select a file or folder to see its classification evidence.
classification-technical = Technical details
classification-saved = Saved snapshot · metadata and stored evidence
classification-class-type-videos = Videos
classification-class-type-temporary-files = Temporary Files
classification-class-type-text = Text
classification-class-type-applications = Applications
classification-class-type-data = Data
classification-class-type-spreadsheets = Spreadsheets
classification-class-type-presentations = Presentations
classification-class-type-ebooks = Ebooks
classification-class-type-source-code = Source Code
classification-class-type-web = Web
classification-class-type-fonts = Fonts
classification-class-type-3d-models = 3D Models
classification-class-type-cad-engineering = CAD/Engineering
classification-class-type-gis-geo = GIS/Geo
classification-class-type-virtual-machines = Virtual Machines
classification-class-type-containers-images = Containers/Images
classification-class-type-backups = Backups
classification-class-type-certificates-crypto = Certificates/Crypto
classification-class-type-email = Email
classification-class-type-configs-infra = Configs/Infra
classification-class-type-logs-traces = Logs/Traces
classification-class-type-scientific-research = Scientific/Research
classification-class-type-game-assets = Game Assets
classification-class-type-firmware-embedded = Firmware/Embedded
classification-class-type-accounting-finance = Accounting/Finance
classification-color = Color

## Auto-save

autosave-title = Auto-save
autosave-after-scanning = After scanning
autosave-after-hashing = After hashing
autosave-after-updates = After updates
autosave-on-close = On Close
autosave-never = Never
autosave-removable = Removable drives only
autosave-all-drives = All drives
autosave-always = Always
autosave-one-minute = 1 minute
autosave-ten-minutes = 10 minutes
autosave-ask = Ask
autosave-quit-title = Save changes before closing?
autosave-quit-message = Some snapshots have unsaved changes.
autosave-saving = Saving changes…
autosave-save-and-quit = &Save
autosave-dont-save = Do&n’t Save

## Extensions

extensions-none = No extension
