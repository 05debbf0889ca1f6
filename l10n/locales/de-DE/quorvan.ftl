### Quorvan interface messages: German.
### Messages missing here show their US English text.

## Common terms and shared errors

common-dismiss = Verwerfen
common-busy = Beschäftigt
common-offline = Offline
common-no-snapshot-loaded = Kein Snapshot geladen
common-no-item-selected = Kein Element ausgewählt
common-not-searching = Keine Suche aktiv
common-already-at-root = Bereits auf oberster Ebene
common-path-not-found = Pfad nicht gefunden
common-not-available-context = Hier nicht verfügbar
common-nothing-copied = Nichts kopiert
common-command-in-progress = Befehl wird ausgeführt
common-scan-in-progress = Ein Scan läuft
common-scan-already-in-progress = Es läuft bereits ein Scan
common-only-primary-editable = Nur der primäre Snapshot kann bearbeitet werden
common-only-folders-rescan = Nur Ordner können neu gescannt werden
common-only-folders-ignore = Nur Ordner können entfernt und ignoriert werden
common-cannot-ignore-root = Der Stammordner kann nicht ignoriert werden
common-cannot-trash-root = Der Stammordner kann nicht in den Papierkorb verschoben werden
common-cannot-copy-root = Der Stammordner kann nicht kopiert werden
common-cannot-remove-root = Der Stammordner kann nicht entfernt werden
common-cannot-rename-root = Der Stammordner kann nicht umbenannt werden
common-no-paste-target = Kein Einfügeziel
common-source-snapshot-gone = Der Quell-Snapshot ist nicht mehr geladen
common-target-snapshot-gone = Der Ziel-Snapshot ist nicht mehr geladen
common-load-to-rescan = Laden Sie einen Snapshot, um neu zu scannen
common-no-snapshot-to-rescan = Kein Snapshot zum erneuten Scannen geladen
common-no-scan-in-progress = Kein Scan aktiv
common-no-node = Kein Element
common-only-files-archive = Nur Dateien können als Archiv gescannt werden
common-not-an-archive = Kein Archiv
common-inside-archive = Innerhalb eines Archivs nicht verfügbar
common-mixed-archive = Archivinhalte können nicht mit anderen Dateien kombiniert werden
common-failed-resolve-path = Der Pfad konnte nicht ermittelt werden
common-failed-resolve-terminal-path = Für das Terminal konnte kein Ordner ermittelt werden

## Ages and durations

time-age-unknown = -
age-compact-seconds = { $seconds } s
age-compact-minutes = { $minutes } min
age-compact-hours = { $hours } h
age-compact-hours-minutes = { $hours } h { $minutes } min
age-compact-days = { $days } T
age-compact-days-hours = { $days } T { $hours } h
age-compact-years = { $years } J
age-compact-years-days = { $years } J { $days } T
scan-duration-zero = 0 s
scan-duration-ms = { $value } ms
scan-duration-s = { $value } s
scan-duration-min = { $value } min
scan-duration-h = { $value } h

## Command palette

palette-title-command = Befehlspalette
palette-hint-type-command = Befehl eingeben
palette-empty-no-matches = Keine passenden Befehle
palette-cat-developer = Entwickler

## View modes and column modes

mode-column-size = Größe
mode-column-files = Dateien
mode-column-search = Suche
mode-column-size-desc = Gesamtgröße je Ordner in der Baumspalte anzeigen.
mode-column-files-desc = Anzahl der Dateien je Ordner in der Baumspalte anzeigen.
mode-column-search-desc = Anzahl der Suchtreffer in der Baumspalte anzeigen.
mode-view-tree = Baum
mode-view-list = Liste
mode-view-map = Karte
mode-view-ring = Ring
mode-view-duplicates = Duplikate
mode-view-tree-desc = Hierarchischer Baum aus Ordnern und Dateien.
mode-view-list-desc = Flache, sortierbare Liste der Dateien.
mode-view-map-desc = Treemap der Speicherbelegung nach Ordnern.
mode-view-ring-desc = Ringdiagramm der Speicherbelegung nach Ordnern.
mode-view-duplicates-desc = Doppelte Dateien im Snapshot finden.

## Duplicate strategies

dup-strategy-name-size = Name + Größe
dup-strategy-content = Inhalt (Hash)
dup-strategy-fuzzy-name = Ähnlicher Name

## Options and language choice

opt-language = Sprache
lang-system-default = Systemstandard (wie Betriebssystem)
opt-show-files = Dateien anzeigen
opt-show-package = Paketinhalte anzeigen
opt-match-path = Vollständige Pfade durchsuchen
opt-show-full-paths = Vollständige Pfade anzeigen
opt-size-base-1000 = Dezimale Einheiten verwenden (1000)
opt-show-allocated = Belegten Speicherplatz anzeigen

## Size formats

size-format-auto = Automatisch
size-format-gb = GB
size-format-mb = MB
size-format-kb = KB

## Commands and command texts

cmd-toggle-sidebar-label = Seitenleiste „Orte“ anzeigen
cmd-toggle-sidebar-desc = Seitenleiste mit Laufwerken, Ordnern und deren Scans ein- oder ausblenden.
cmd-toggle-extensions-panel-label = Dateiendungen-Bereich anzeigen
cmd-toggle-extensions-panel-desc = Bereich mit der Aufschlüsselung nach Dateiendungen ein- oder ausblenden.
cmd-focus-search-label = Suchen…
cmd-focus-search-desc = Das Suchfeld fokussieren, um den Baum zu filtern.
cmd-quit-label = Beenden
cmd-quit-desc = Die Anwendung beenden.
cmd-open-command-palette-label = Befehlspalette…
cmd-open-command-palette-desc = Einen beliebigen Befehl über seinen Namen suchen und ausführen.
cmd-toggle-search-label = Suche
cmd-toggle-search-desc = Die Baumspalte in den Suchmodus schalten oder zurück zu Größe/Dateien.
cmd-toggle-hidden-label = Versteckte Dateien anzeigen
cmd-toggle-hidden-desc = Punktdateien und andere versteckte Einträge ein- oder ausblenden.
cmd-close-snapshot-label = Snapshot schließen
cmd-close-snapshot-desc = Den aktuellen Snapshot entladen und zum Startbildschirm zurückkehren.
cmd-stop-scan-label = Scan anhalten
cmd-stop-scan-desc = Den laufenden Ordnerscan abbrechen.
cmd-rescan-label = Vollständig neu scannen
cmd-rescan-desc = Den gesamten Stammordner des Snapshots neu von der Festplatte einlesen und den Baum aktualisieren.
cmd-options-menu-label = Menü
cmd-options-menu-desc = Anwendungsmenü öffnen
cmd-export-svg-label = Als SVG exportieren…
cmd-export-svg-desc = Die aktuelle Karten- oder Ringansicht als Vektorgrafik speichern.
cmd-export-snapshot-label = Snapshot exportieren…
cmd-export-snapshot-desc = Den ausgewählten Snapshot in eine .fssz-Datei schreiben.
cmd-toggle-developer-label = Entwicklermodus
cmd-toggle-developer-desc = Entwicklerwerkzeuge und Befehle zur Fehlersuche anzeigen.
cmd-cancel-search-label = Suche schließen
cmd-cancel-search-desc = Den Suchmodus verlassen und den vorherigen Spaltenmodus wiederherstellen.
cmd-zoom-out-label = Zum übergeordneten Ordner
cmd-zoom-out-desc = In gezoomten Ansichten zum übergeordneten Ordner wechseln.
cmd-switch-map-or-ring = Zur Karten- oder Ringansicht wechseln
cmd-scan-folder-label = Ordner scannen…
cmd-scan-folder-desc = Einen Ordner auf der Festplatte scannen und daraus einen neuen Snapshot erstellen.
cmd-start-archive-label = Archiv öffnen…
cmd-start-archive-desc = Ein unterstütztes Archiv öffnen und als Snapshot scannen.
cmd-load-snapshot-label = Snapshot öffnen…
cmd-load-snapshot-desc = Einen zuvor gespeicherten Snapshot (.fssz) von der Festplatte laden.
cmd-reveal-in-fm-label = In { $name } anzeigen
cmd-reveal-in-fm-desc = Dieses Element im Dateimanager anzeigen.
cmd-copy-path-label = Pfad kopieren
cmd-copy-path-desc = Den vollständigen Pfad in die Zwischenablage kopieren (für die Shell maskiert).
cmd-copy-as-text-label = Debug: Als Text kopieren
cmd-copy-as-text-desc = Diesen Teilbaum als eingerückten Text kopieren.
cmd-open-terminal-label = Im Terminal öffnen
cmd-open-terminal-desc = Ein Terminal in diesem Ordner öffnen.
cmd-rescan-folder-label = Ordner neu scannen
cmd-rescan-folder-desc = Nur diesen Ordner und seinen Teilbaum neu von der Festplatte einlesen.
cmd-ignore-label = Ignorieren
cmd-ignore-desc = Diesen Ordner im Snapshot ausblenden und zur Ignorierliste hinzufügen.
cmd-stop-ignoring-label = Nicht mehr ignorieren
cmd-stop-ignoring-desc = Diesen Ordner aus der Ignorierliste entfernen und neu scannen.
cmd-trash-label-macos = In den Papierkorb verschieben
cmd-trash-desc-macos = Die ausgewählten Elemente in den Papierkorb verschieben.
cmd-extract-to-label = Entpacken nach…
cmd-extract-to-desc = Die ausgewählten Archivinhalte in einen Ordner entpacken.
cmd-extract-to-dialog-title = Zielordner zum Entpacken wählen
cmd-extract-empty-folder = Dieser Ordner enthält keine Dateien
cmd-scan-archive-label = Archiv scannen
cmd-scan-archive-desc = Dieses Archiv wie einen Ordner behandeln und seinen Inhalt scannen.
cmd-expand-all-label = Alle ausklappen
cmd-expand-all-desc = Diesen Ordner und alle Ordner darunter ausklappen.
cmd-collapse-all-label = Alle einklappen
cmd-collapse-all-desc = Diesen Ordner und alle Ordner darunter einklappen.
cmd-copy-node-label = Kopieren (Teilbaum)
cmd-copy-node-desc = Diesen Teilbaum merken, um ihn an anderer Stelle einzufügen.
cmd-paste-nodes-label = Einfügen
cmd-paste-nodes-desc = Den kopierten Teilbaum in diesen Ordner einfügen.
cmd-remove-node-label = Entfernen (als gelöscht markieren)
cmd-remove-node-desc = Diesen Eintrag im Snapshot als gelöscht markieren.
cmd-rename-node-label = Umbenennen…
cmd-rename-node-desc = Diesem Eintrag im Snapshot einen neuen Namen geben.
cmd-copy-to-label = Kopieren nach…
cmd-copy-to-desc = Die ausgewählten Elemente in einen anderen Ordner kopieren.
cmd-move-to-label = Verschieben nach…
cmd-move-to-desc = Die ausgewählten Elemente in einen anderen Ordner verschieben.
cmd-open-website-label = Website besuchen
cmd-open-website-desc = Die Quorvan-Website im Browser öffnen
cmd-open-licenses-label = Lizenzen von Drittanbietern
cmd-open-licenses-desc = Die Lizenzen der Komponenten auf der Quorvan-Website ansehen

## File dialog filters

dialog-filter-archive = Archiv
dialog-filter-all-files = Alle Dateien
dialog-filter-fssz = Dateisystem-Snapshot (FSSZ)

## Background progress

bg-trash-progress-macos = Wird in den Papierkorb verschoben...
bg-extract-progress = Wird entpackt...
bg-eject-progress = Laufwerk wird ausgeworfen…
bg-copy-progress = Wird kopiert...
bg-move-progress = Wird verschoben...

## Toolbar

toolbar-search-hint = Suchen
toolbar-files = Dateien
toolbar-folders = Ordner
toolbar-errors-only = Fehler (nur)
toolbar-close-search = Suche schließen
toolbar-coming-soon = Demnächst verfügbar
toolbar-edit-snapshot-props = Snapshot-Eigenschaften bearbeiten…
toolbar-filters = Filter
toolbar-edit-snapshot-props-hover = Stammpfad bearbeiten (Entwicklermodus)
toolbar-memory = Speicher…
toolbar-memory-hover = Speichernutzung und Aufschlüsselung anzeigen

## Status texts

status-loading = Wird geladen
status-searching = Suche läuft…
status-ready = Bereit
status-free-space = Frei: { $space }
status-error-line = Fehler: { $message }
status-settings-unreadable = Die Einstellungsdatei konnte nicht gelesen werden: Es gelten die Standardeinstellungen
status-dup-summary = { $groups } Duplikatgruppen, { $wasted } verschwendet
status-search-matching = { $count } Treffer
status-search-files = { $count } Dateien
status-search-folders = { $count } Ordner
status-root-summary = { $items }, { $size }
status-search-timings = Suche { $search_ms } ms, Sortierung { $sort_ms } ms

## Locations sidebar

side-locations = Orte
side-unload-hint = Aus der Ansicht entladen
side-scan-add-hint = Scannen und zur Ansicht hinzufügen
side-add-hint = Zur Ansicht hinzufügen
side-add-location = Scannen oder öffnen…
side-favorites-count = Favoriten · { $count }
side-add-favorite = Zu Favoriten hinzufügen
side-remove-favorite = Aus Favoriten entfernen
side-restore-favorites = Standardfavoriten wiederherstellen
side-online-count = Laufwerke · { $count }
side-offline-count = Laufwerke (offline) · { $count }
side-folders-count = Ordner · { $count }
side-offline-folders-count = Ordner (offline) · { $count }
side-toggle-click-hint = { $key }-Klick, um zur Ansicht hinzuzufügen oder daraus zu entfernen
side-context-menu-hint = Rechtsklick für weitere Optionen
side-group-load-hint = Alle Scans dieser Gruppe in die Ansicht laden
side-group-unload-hint = Alle Scans dieser Gruppe entladen
side-drive-usage = { $used } von { $total }
side-history = { $count } gespeicherte Scans
side-history-live = Live-Ansicht und { $count } gespeicherte Scans
side-live-play = Live-Aktualisierung fortsetzen
side-live-pause = Live-Aktualisierung pausieren
side-open-location = Ort öffnen
side-eject-drive = Laufwerk auswerfen
side-show-file = Snapshot-Datei anzeigen
side-resume-live = Live-Ansicht fortsetzen
side-delete = Snapshot löschen…
side-confirm-delete = Löschen
side-delete-history = Verlauf löschen ({ $count })…
side-delete-title = Snapshots löschen?
side-delete-confirm = { $count } Snapshot-Datei(en) von der Festplatte löschen? Geladene Ansichten bleiben bis zum Schließen verfügbar.

## Breadcrumbs

breadcrumb-no-siblings = Keine Geschwister
breadcrumb-no-sibling-folders = Keine Geschwisterordner

## Tree and table

tree-columns-heading = Spalten
tree-columns-reset = Spalten zurücksetzen
tree-col-folder = Ordner
tree-col-name = Name
tree-col-percent = Prozent
tree-col-size = Größe
tree-col-files = Dateien
tree-col-folders = Ordner
tree-col-modified = Geändert
tree-col-scan-time = Scandauer
tree-scan-time-hover = Summe der erfassten Scandauer dieses Ordners und aller Unterelemente. Parallele Arbeit überlappt sich, daher ist dies nicht die verstrichene Zeit.
tree-col-duplicates = Duplikate
tree-col-compressed-size = Komprimiert
tree-col-compression-ratio = Verhältnis
tree-col-unknown = Unbekannt
tree-size-raw-bytes = { $bytes } Bytes
tree-scan-ms = { $ms } ms
tree-scan-sec = { $secs } s
tree-scan-clock = { $m }:{ $s }
tree-row-error-hover = Fehler: { $detail }
tree-folder-link = Ordnerverknüpfung
tree-folder-not-scanned = Nicht gescannt
tree-link-destination = Verweist auf: { $target }
tree-link-destination-unavailable = Ziel nicht verfügbar
tree-link-not-scanned = Verknüpfte Inhalte sind in diesem Scan nicht enthalten.
tree-special-folder-not-scanned = Inhalte sind nicht enthalten, weil dieser Ordner einen besonderen Windows-Ordnertyp verwendet.
tree-mount-not-scanned = Inhalte sind nicht enthalten, weil dieser Ordner ein Einhängepunkt eines anderen Dateisystems ist.
tree-folder-scanning = Dieser Ordner wird gescannt
tree-folder-incomplete = Ordner ist unvollständig: Einige Inhalte konnten nicht gelesen werden
tree-descendants-incomplete = Dieser Ordner enthält unvollständige Inhalte: Einige Dateien oder Ordner konnten nicht gelesen werden
tree-folder-pending = Ordner muss gescannt oder aktualisiert werden
tree-descendants-scanning = Ordner innerhalb dieses Ordners werden gescannt
tree-descendants-pending = Enthaltene Ordner müssen gescannt oder fertig aktualisiert werden
tree-free-space = { $space } frei

## Main panel

main-scanning = Scan läuft...
main-loading-file = { $name } wird geladen…
main-loading-path = { $path } wird geladen…
main-loading-generic = Wird geladen…
welcome-pick-drive = Wählen Sie ein Laufwerk oder einen Ordner zum Scannen

## Windows, buttons and small dialogs

app-window-title = Quorvan
app-glfw-title = Quorvan - GLFW
app-memory-window-title = Speicher
app-rename-window-title = Umbenennen
app-snapshot-props-title = Snapshot-Eigenschaften bearbeiten
app-btn-ok = OK
app-btn-cancel = Abbrechen
app-btn-apply = Übernehmen
app-rename-name-hint = Name
app-dev-root-path-hint = /pfad/zum/stamm
dev-snapshot-root-label = Stammpfad:

## Snapshot actions and errors

action-add-snapshot = Snapshot hinzufügen
action-unload-snapshot = Snapshot entladen
action-replace-snapshot = Nur diesen Snapshot anzeigen
action-no-snapshot-rescan = Kein Snapshot zum erneuten Scannen verfügbar
action-no-snapshot-archive = Kein Snapshot für den Archivscan verfügbar
err-folder-path-missing = Der Ordnerpfad existiert nicht mehr
err-scan-target-missing = Das Scanziel ist im Snapshot nicht mehr vorhanden
err-save-edited-snapshot = Der bearbeitete Snapshot konnte nicht gespeichert werden: { $error }

## Archive passwords

archive-passwords-window-title = Archivpasswörter
archive-passwords-intro = Geben Sie Passwörter ein, um geschützte Archive zu scannen:

## Memory and performance

memory-heading = Prozessspeicher
memory-rss-line = { performance-working-set }: { $size }
memory-rss-unavailable = { performance-working-set }: nicht verfügbar
memory-breakdown-heading = Geschätzte Aufschlüsselung (Anwendungsdaten)
memory-total-estimated = Gesamt (geschätzt):
memory-footnote = Die Schätzungen enthalten weder den Verwaltungsaufwand des Allokators noch gemeinsam genutzte Bibliotheken. Der Arbeitssatz ist der residente Speicher des Prozesses.
memory-snapshot-label = Snapshot: { $name }
memory-node-list-cache = Knotenlisten-Cache (flache Zeilen-IDs)
memory-view-state-cache = Ansichtszustands-Cache (Treemap/Ring)
memory-extension-groups-cache = Cache der Dateiendungsgruppen
memory-duplicate-groups-cache = Cache der Duplikatgruppen
memory-search-result-ids = Suchergebnis (Knoten-IDs)
memory-bytes-gib = { $value } GiB
memory-bytes-mib = { $value } MiB
memory-bytes-kib = { $value } KiB
memory-bytes-b = { $bytes } B
performance-frame-time = Bildzeit
performance-working-set = Arbeitssatz
performance-cpu = CPU

## Search and text input

text-input-clear = Leeren
search-all-locations = Alle Orte durchsuchen
search-no-matches-in = Keine Treffer in { $folder }
search-no-matches = Keine Treffer
search-anywhere = Überall suchen
search-anywhere-help = An: implizites * an beiden Enden (Treffer an beliebiger Stelle). Aus: report* beginnt mit report; *.ts endet auf .ts; report*.ts tut beides.

## Selection

selection-title = Auswahl
selection-toggle-panel = Auswahlbereich anzeigen
selection-toggle-checkboxes = Auswahl-Kontrollkästchen verwenden
selection-toggle-checkboxes-desc = Kontrollkästchen anzeigen, um Ordner mit Ausnahmen auszuwählen. Ohne sie funktioniert die Auswahl wie in einem Dateimanager.
selection-clear = Auswahl aufheben
selection-summary = { $entries } Einträge · { $files } Dateien · { $folders } Ordner · { $size }
selection-size-with-archives = { $size } + { $archive } in Archiven
selection-size-help = Ordnergrößen folgen der Zählung des belegten Speicherplatzes im Snapshot. Entpackte Archivinhalte werden getrennt ausgewiesen; Ausnahmen innerhalb eines Archivs verkleinern die Archivdatei nicht.
selection-except = Außer: { $path }
selection-included = Eingeschlossen: { $path }
selection-with-exceptions = { $path } (mit Ausnahmen)
selection-remove = Entfernen
selection-remove-inclusion = Einschluss entfernen
selection-include-again = Wieder einschließen

## Live snapshots

live-current = Live
live-paused = Pausiert
live-needs-rescan = Neuer Scan nötig
live-polled = Abgefragt

## Tasks

tasks-title = Aufgaben
tasks-toggle = Aufgaben anzeigen
tasks-clear = Abgeschlossene entfernen
tasks-close = Schließen
tasks-started = Gestartet: { $at }
tasks-finished-at = Beendet: { $at }
tasks-issue-count = Probleme: { $count }
tasks-omitted = { $count } frühere Meldungen ausgelassen
tasks-effects-remain = Abgeschlossene Vorgänge bleiben bestehen; ein Abbruch macht sie nicht rückgängig.
tasks-items = { $done } / { $total } Elemente
tasks-count = { $count } Elemente
tasks-results = { $done } erfolgreich, { $failed } fehlgeschlagen
tasks-bytes = { $count } Bytes kopiert
tasks-rate = { $count } Elemente/s
tasks-live-pending = { $count } Aktualisierungen ausstehend
tasks-live-processing = { $count } Aktualisierungen werden verarbeitet
tasks-live-folders-left = { $count } Ordner verbleibend
task-copy = Kopieren
task-move = Verschieben
task-trash = Papierkorb
task-extract = Entpacken
task-eject-diagnostics = Geöffnete Dateien auf dem Laufwerk finden
task-scan = Scan
tasks-card-scan = Scan
task-load = Snapshot laden
tasks-card-load = Laden
task-live = Live-Aktualisierung
task-saving = Snapshot wird gespeichert
tasks-card-save = Speichern
task-save-failed = Scan abgeschlossen, aber der Snapshot konnte nicht gespeichert werden.
task-completed = Abgeschlossen
task-issues = Mit Problemen abgeschlossen
tasks-card-completed-issues = Abgeschlossen · { $count } Probleme
task-failed = Fehlgeschlagen
task-cancelled = Abgebrochen
task-cancelling = Wird abgebrochen
task-running = Läuft
task-started = Gestartet
task-detached = Dieser Vorgang wurde abgekoppelt oder ersetzt; sein Ergebnis hat die aktuelle Sitzung nicht ersetzt.
task-rescan-required = Einige Änderungen sind möglicherweise unvollständig. Scannen Sie die betroffenen Ordner neu.
task-live-cancel-help = Abbrechen stoppt die laufende Aktualisierung; die Verfolgung bleibt aktiv.
tasks-context-omitted = { $count } weitere Quellpfade ausgelassen
tasks-view-log = Protokoll anzeigen
tasks-log-title = Aufgabenprotokoll
tasks-copy-log = In die Zwischenablage kopieren
tasks-copy-selection = ausgewählte Dateien
tasks-copy-calculating = Wird berechnet…
tasks-copy-bytes = { $size }
tasks-copy-files-progress = { $done } / { $total } Dateien
tasks-copy-files = { $count } Dateien
tasks-copy-speed = { $size }/s
tasks-copy-average = { $size }/s im Durchschnitt
tasks-copy-remaining = noch ~{ $time }
task-waiting-refresh = Warten auf das Ende der laufenden Aktualisierung
task-waiting-filesystem = Warten auf konkurrierende Dateisystemvorgänge
file-command-source-changed = Das Quelldokument hat sich während der Zielauswahl geändert. Wählen Sie die Dateien erneut aus.
task-content = Inhaltsduplikate
task-content-sampling = Anfänge werden gelesen
task-content-full = Vollständiger Inhalt wird gelesen
task-pause = Pausieren
task-resume = Fortsetzen
task-paused = Pausiert
task-content-hash = Inhalts-Hashing
task-classification-totals = Ordnersummen werden berechnet
task-classification-metadata = Dateien werden klassifiziert
task-classification = Dateiinhalte erkennen

## Menus

menu-file = Datei
menu-view = Ansicht
menu-view-mode = Anzeigen als
menu-columns = Spalten
menu-panels = Bereiche
menu-size-display = Größenanzeige
menu-edit = Bearbeiten
menu-tools = Werkzeuge
menu-help = Hilfe
menu-hashing = Hashing

## Content hashing and duplicates by content

content-find = Inhaltsduplikate finden
content-busy = Inhaltserfassung läuft
content-observed = Vollständig beobachtet
content-stale = Veralteter Hash
content-age-unknown = Lesezeitpunkt unbekannt
content-excluded = Vom Hashing ausgeschlossen
content-failed = Hashing fehlgeschlagen
content-queued = Hashing in Warteschlange
content-summary = { $groups } Inhaltsgruppen · { $bytes } redundante logische Bytes · beobachtete Belege, Einsparung unbekannt
content-coverage = { $observed } vollständige Beobachtungen · { $offline } Offline-Beobachtungen · { $unknown } offline unbekannt
content-coverage-skipped = { $excluded } ausgeschlossen · { $unsupported } nicht unterstützt · { $rejected } Anfang abweichend · { $failed } fehlgeschlagen
content-rule-include = In das Inhalts-Hashing einbeziehen
content-rule-exclude = Vom Inhalts-Hashing ausschließen
content-rule-inherit = Hashing-Regel übernehmen
content-unsupported = Hashing nicht unterstützt
content-prefix-rejected = Anfang weicht ab · vollständiger Hash unbekannt
content-bytes = { $bytes } logische Bytes gelesen
content-coverage-scope = { $eligible } geeignet · { $candidates } Kandidaten · { $aliases } Aliasse wiederverwendet
content-hash = Inhalt hashen
content-folder-coverage = Einbezogene Dateien: { $full } vollständig, { $partial } teilweise, { $remaining } verbleibend ({ $total } gesamt)
content-partial = Teil-Hash (Anfang)

## Classification

classification-identify = Dateiinhalte erkennen
classification-unavailable = Für erfasste Orte verfügbar, sobald Scan und Erkennung abgeschlossen sind.
classification-calculate = Berechnen
classification-auto-calculate = Automatisch berechnen
classification-idle = Berechnen, um Kategorien zu sehen.
classification-start = Dateien klassifizieren
classification-cancelled = Klassifizierung abgebrochen. Starten Sie die Klassifizierung erneut, um fortzufahren.
classification-column = Erkannt als
classification-preparing = Wird erkannt…
classification-declared = Deklariert
classification-contextual = Aus dem Kontext erkannt
classification-heuristic = Wahrscheinlich
classification-inherited = Geerbt von { $path }
classification-incomplete = Einige Belege sind nicht verfügbar oder wurden nicht gelesen.
classification-content-observed = Gespeicherte Inhaltsbelege; die Dateien können sich seit der Erkennung geändert haben.
classification-covered = Einzelklassifizierung übersprungen; enthalten in { $path }.
classification-unknown = Unbekannt
classification-no-match = Keine passende Regel
classification-class-role-cache = Cache
classification-class-role-generated = Generiert
classification-class-role-build-output = Build-Ausgabe
classification-class-role-temporary = Temporär
classification-class-role-dependencies = Abhängigkeiten
classification-class-role-backup = Sicherung
classification-class-role-recovery = Wiederherstellungsdaten
classification-class-role-logs = Protokolle
classification-class-role-diagnostics = Diagnose
classification-class-role-manifest = Projektmanifest
classification-class-role-dependency-lock = Lockdatei der Abhängigkeiten
classification-class-repository-git = Git-Repository
classification-class-repository-metadata = Repository-Metadaten
classification-class-package-application = Anwendungspaket
classification-class-project-rust = Rust-Projekt
classification-class-workspace-cargo = Cargo-Workspace
classification-class-package-cargo = Cargo-Paket
classification-class-project-python = Python-Projekt
classification-class-project-node = Node-Projekt
classification-class-project-go = Go-Modul
classification-class-workspace-go = Go-Workspace
classification-class-project-dotnet = .NET-Projekt
classification-class-project-godot = Godot-Projekt
classification-class-project-video = Videoprojekt
classification-class-project-audio = Audioprojekt
classification-class-environment-python = Python-Umgebung
classification-class-library-photos = Fotobibliothek
classification-class-library-ebooks = E-Book-Bibliothek
classification-class-library-games = Spielebibliothek
classification-class-game-saves = Spielstände
classification-class-backup-device = Gerätesicherung
classification-class-profile-browser = Browserprofil
classification-class-profile-mail = E-Mail-Profil
classification-class-generated-previews = Fotovorschauen
classification-class-location-downloads = Downloads
classification-class-location-desktop = Schreibtisch
classification-class-location-documents = Dokumentenordner
classification-class-location-pictures = Bilderordner
classification-class-location-music = Musikordner
classification-class-location-videos = Videoordner
classification-class-storage-onedrive = OneDrive
classification-class-cache-browser = Browser-Cache
classification-class-cache-thumbnails = Miniaturbild-Cache
classification-class-cache-shader = Shader-Cache
classification-class-cache-packages = Paket-Cache
classification-class-windows-update-downloads = Windows-Update-Downloads
classification-class-windows-previous-installation = Vorherige Windows-Installation
classification-class-diagnostics-crash-dumps = Absturzabbilder
classification-class-diagnostics-error-reports = Windows-Fehlerberichte
classification-class-mail-outlook = Outlook-Daten
classification-class-recovery-office = Office-Wiederherstellungsdateien
classification-class-package-installer = Installationspakete
classification-class-storage-trash = Papierkorb
classification-class-storage-cloud-placeholder = Cloud-Platzhalter
classification-class-download-incomplete = Unvollständiger Download
classification-class-content-image = Bilder
classification-class-content-audio = Audio
classification-class-content-document = Dokumente
classification-class-container-archive = Archiv
classification-class-data-sqlite = SQLite-Datenbank
classification-class-format-png = PNG-Bild
classification-class-format-jpeg = JPEG-Bild
classification-class-format-gif = GIF-Bild
classification-class-format-webp = WebP-Bild
classification-class-format-tiff = TIFF-Bild
classification-class-format-pdf = PDF-Dokument
classification-class-format-wave = WAVE-Audio
classification-class-format-flac = FLAC-Audio
classification-class-format-zip = ZIP-Container
classification-class-format-gzip = Gzip-Archiv
classification-class-format-7zip = 7-Zip-Archiv
classification-toggle = Kategorien anzeigen
classification-categories = Kategorien
classification-extensions = Dateiendungen
classification-identify-help = Liest begrenzte Dateiköpfe an den aktuellen Scan-Orten. Gespeicherte Snapshots behalten ihre gespeicherten Belege. Die Integrität der Dateien wird dabei nicht geprüft.
classification-overlap = Kategorien überschneiden sich; ihre Größen können nicht addiert werden.
classification-all = Alle Dateien
classification-filter = Angezeigt: { $category }
classification-why = Warum so erkannt?
classification-select = Wählen Sie eine Datei oder einen Ordner, um die Belege der Klassifizierung zu sehen.
classification-technical = Technische Details
classification-saved = Gespeicherter Snapshot · Metadaten und gespeicherte Belege
classification-class-type-videos = Videos
classification-class-type-temporary-files = Temporäre Dateien
classification-class-type-text = Text
classification-class-type-applications = Anwendungen
classification-class-type-data = Daten
classification-class-type-spreadsheets = Tabellen
classification-class-type-presentations = Präsentationen
classification-class-type-ebooks = E-Books
classification-class-type-source-code = Quellcode
classification-class-type-web = Web
classification-class-type-fonts = Schriftarten
classification-class-type-3d-models = 3D-Modelle
classification-class-type-cad-engineering = CAD/Konstruktion
classification-class-type-gis-geo = GIS/Geodaten
classification-class-type-virtual-machines = Virtuelle Maschinen
classification-class-type-containers-images = Container/Images
classification-class-type-backups = Sicherungen
classification-class-type-certificates-crypto = Zertifikate/Kryptografie
classification-class-type-email = E-Mail
classification-class-type-configs-infra = Konfiguration/Infrastruktur
classification-class-type-logs-traces = Protokolle/Traces
classification-class-type-scientific-research = Wissenschaft/Forschung
classification-class-type-game-assets = Spiel-Assets
classification-class-type-firmware-embedded = Firmware/Embedded
classification-class-type-accounting-finance = Buchhaltung/Finanzen
classification-color = Farbe

## Extensions

extensions-none = Keine Dateiendung
