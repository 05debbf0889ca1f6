### Quorvan interface messages: Danish.
### Messages missing here show their US English text.

## Common terms and shared errors

common-dismiss = Luk
common-busy = Optaget
common-offline = Offline
common-no-snapshot-loaded = Intet snapshot indlæst
common-no-item-selected = Intet element valgt
common-not-searching = Ingen aktiv søgning
common-already-at-root = Allerede øverst
common-path-not-found = Stien blev ikke fundet
common-not-available-context = Ikke tilgængelig her
common-nothing-copied = Intet kopieret
common-command-in-progress = Kommandoen er i gang
common-scan-in-progress = En scanning er i gang
common-scan-already-in-progress = En scanning er allerede i gang
common-only-primary-editable = Kun det primære snapshot kan redigeres
common-only-folders-rescan = Kun mapper kan scannes igen
common-only-folders-ignore = Kun mapper kan fjernes og ignoreres
common-cannot-ignore-root = Rodmappen kan ikke ignoreres
common-cannot-trash-root = Rodmappen kan ikke flyttes til papirkurven
common-cannot-copy-root = Rodmappen kan ikke kopieres
common-cannot-remove-root = Rodmappen kan ikke fjernes
common-cannot-rename-root = Rodmappen kan ikke omdøbes
common-no-paste-target = Intet sted at indsætte
common-source-snapshot-gone = Kildesnapshottet er ikke længere indlæst
common-target-snapshot-gone = Målsnapshottet er ikke længere indlæst
common-load-to-rescan = Indlæs et snapshot for at scanne igen
common-no-snapshot-to-rescan = Intet snapshot indlæst at scanne igen
common-no-scan-in-progress = Ingen scanning i gang
common-no-node = Intet element
common-only-files-archive = Kun filer kan scannes som arkiver
common-not-an-archive = Ikke et arkiv
common-inside-archive = Ikke tilgængelig inde i et arkiv
common-mixed-archive = Arkivindhold kan ikke kombineres med andre filer
common-failed-resolve-path = Stien kunne ikke findes
common-failed-resolve-terminal-path = Der kunne ikke findes en mappe til terminalen

## Ages and durations

time-age-unknown = -
age-compact-seconds = { $seconds } s
age-compact-minutes = { $minutes } m
age-compact-hours = { $hours } t
age-compact-hours-minutes = { $hours } t { $minutes } m
age-compact-days = { $days } d
age-compact-days-hours = { $days } d { $hours } t
age-compact-years = { $years } å
age-compact-years-days = { $years } å { $days } d
scan-duration-zero = 0 s
scan-duration-ms = { $value } ms
scan-duration-s = { $value } s
scan-duration-min = { $value } min
scan-duration-h = { $value } t

## Command palette

palette-title-command = Kommandopalet
palette-hint-type-command = Skriv en kommando
palette-empty-no-matches = Ingen matchende kommandoer
palette-cat-developer = Udvikler

## View modes and column modes

mode-column-size = Størrelse
mode-column-files = Filer
mode-column-search = Søgning
mode-column-size-desc = Vis den samlede størrelse pr. mappe i trækolonnen.
mode-column-files-desc = Vis antal filer pr. mappe i trækolonnen.
mode-column-search-desc = Vis antal søgeresultater i trækolonnen.
mode-view-tree = Træ
mode-view-list = Liste
mode-view-map = Kort
mode-view-ring = Ring
mode-view-duplicates = Dubletter
mode-view-tree-desc = Hierarkisk træ af mapper og filer.
mode-view-list-desc = Flad, sorterbar liste over filer.
mode-view-map-desc = Trækort over diskforbrug pr. mappe.
mode-view-ring-desc = Ringdiagram over pladsforbrug pr. mappe.
mode-view-duplicates-desc = Find dublerede filer i snapshottet.

## Duplicate strategies

dup-strategy-name-size = Navn + størrelse
dup-strategy-content = Indhold (hash)
dup-strategy-fuzzy-name = Lignende navn

## Options and language choice

opt-language = Sprog
lang-system-default = Systemstandard (følg styresystemet)
opt-show-files = Vis filer
opt-show-package = Vis pakkeindhold
opt-match-path = Søg i hele stier
opt-show-full-paths = Vis hele stier
opt-size-base-1000 = Brug decimale enheder (1000)
opt-show-allocated = Vis allokeret plads

## Size formats

size-format-auto = Automatisk
size-format-gb = GB
size-format-mb = MB
size-format-kb = KB

## Commands and command texts

cmd-toggle-sidebar-label = Vis sidepanelet med placeringer
cmd-toggle-sidebar-desc = Vis eller skjul sidepanelet med drev, mapper og deres scanninger.
cmd-toggle-extensions-panel-label = Vis panelet med filendelser
cmd-toggle-extensions-panel-desc = Vis eller skjul panelet med fordelingen efter filendelse.
cmd-focus-search-label = Find…
cmd-focus-search-desc = Gå til søgefeltet for at filtrere træet.
cmd-quit-label = Afslut
cmd-quit-desc = Afslut programmet.
cmd-open-command-palette-label = Kommandopalet…
cmd-open-command-palette-desc = Søg efter en kommando ved navn, og kør den.
cmd-toggle-search-label = Søgning
cmd-toggle-search-desc = Skift trækolonnen til søgetilstand eller tilbage til størrelse/filer.
cmd-toggle-hidden-label = Vis skjulte filer
cmd-toggle-hidden-desc = Medtag eller skjul punktumfiler og andre skjulte elementer.
cmd-close-snapshot-label = Luk snapshot
cmd-close-snapshot-desc = Fjern det aktuelle snapshot, og vend tilbage til velkomstskærmen.
cmd-stop-scan-label = Stop scanning
cmd-stop-scan-desc = Annuller den igangværende scanning af mappen.
cmd-rescan-label = Fuld genscanning
cmd-rescan-desc = Scan hele snapshottets rodmappe igen fra disken, og opdater træet.
cmd-options-menu-label = Menu
cmd-options-menu-desc = Åbn programmenuen
cmd-export-svg-label = Eksportér som SVG…
cmd-export-svg-desc = Gem den aktuelle kort- eller ringvisning som vektorgrafik.
cmd-export-snapshot-label = Eksportér snapshot…
cmd-export-snapshot-desc = Skriv det valgte snapshot til en .fssz-fil.
cmd-toggle-developer-label = Udviklertilstand
cmd-toggle-developer-desc = Vis udviklerværktøjer og kommandoer til fejlfinding.
cmd-cancel-search-label = Luk søgning
cmd-cancel-search-desc = Forlad søgetilstanden, og gendan den forrige kolonnetilstand.
cmd-zoom-out-label = Gå til overordnet mappe
cmd-zoom-out-desc = Gå til den overordnede mappe i zoomede visninger.
cmd-switch-map-or-ring = Skift til kort- eller ringvisning
cmd-scan-folder-label = Scan mappe…
cmd-scan-folder-desc = Scan en mappe på disken, og opret et nyt snapshot.
cmd-start-archive-label = Åbn arkiv…
cmd-start-archive-desc = Åbn et understøttet arkiv, og scan det som et snapshot.
cmd-load-snapshot-label = Åbn snapshot…
cmd-load-snapshot-desc = Indlæs et tidligere gemt snapshot (.fssz) fra disken.
cmd-reveal-in-fm-label = Vis i { $name }
cmd-reveal-in-fm-desc = Vis dette element i filhåndteringen.
cmd-copy-path-label = Kopiér sti
cmd-copy-path-desc = Kopiér hele stien til udklipsholderen (escaped til skallen).
cmd-copy-as-text-label = Fejlfinding: Kopiér som tekst
cmd-copy-as-text-desc = Kopiér dette undertræ som indrykket tekst.
cmd-open-terminal-label = Åbn i terminal
cmd-open-terminal-desc = Åbn en terminal i denne mappe.
cmd-rescan-folder-label = Scan mappe igen
cmd-rescan-folder-desc = Scan kun denne mappe og dens undertræ igen fra disken.
cmd-ignore-label = Ignorer
cmd-ignore-desc = Skjul denne mappe i snapshottet, og føj den til listen over ignorerede.
cmd-stop-ignoring-label = Ignorer ikke længere
cmd-stop-ignoring-desc = Fjern denne mappe fra listen over ignorerede, og scan igen.
cmd-trash-label-macos = Flyt til papirkurven
cmd-trash-desc-macos = Flyt de valgte elementer til papirkurven.
cmd-extract-to-label = Udpak til…
cmd-extract-to-desc = Udpak det valgte arkivindhold til en mappe.
cmd-extract-to-dialog-title = Vælg destination for udpakningen
cmd-extract-empty-folder = Denne mappe indeholder ingen filer
cmd-scan-archive-label = Scan arkiv
cmd-scan-archive-desc = Behandl dette arkiv som en mappe, og scan dets indhold.
cmd-expand-all-label = Udvid alle
cmd-expand-all-desc = Udvid denne mappe og alle mapper under den.
cmd-collapse-all-label = Skjul alle
cmd-collapse-all-desc = Skjul indholdet af denne mappe og alle mapper under den.
cmd-copy-node-label = Kopiér (undertræ)
cmd-copy-node-desc = Husk dette undertræ for at indsætte det et andet sted.
cmd-paste-nodes-label = Indsæt
cmd-paste-nodes-desc = Indsæt det kopierede undertræ i denne mappe.
cmd-remove-node-label = Fjern (markér som slettet)
cmd-remove-node-desc = Markér dette element som slettet i snapshottet.
cmd-rename-node-label = Omdøb…
cmd-rename-node-desc = Giv dette element et nyt navn i snapshottet.
cmd-copy-to-label = Kopiér til…
cmd-copy-to-desc = Kopiér de valgte elementer til en anden mappe.
cmd-move-to-label = Flyt til…
cmd-move-to-desc = Flyt de valgte elementer til en anden mappe.
cmd-open-website-label = Besøg webstedet
cmd-open-website-desc = Åbn Quorvans websted i din browser
cmd-open-licenses-label = Tredjepartslicenser
cmd-open-licenses-desc = Se komponenternes licenser på Quorvans websted

## File dialog filters

dialog-filter-archive = Arkiv
dialog-filter-all-files = Alle filer
dialog-filter-fssz = Filsystem-snapshot (FSSZ)

## Background progress

bg-trash-progress-macos = Flytter til papirkurven...
bg-extract-progress = Udpakker...
bg-eject-progress = Skubber drevet ud…
bg-copy-progress = Kopierer...
bg-move-progress = Flytter...

## Toolbar

toolbar-search-hint = Søg
toolbar-files = Filer
toolbar-folders = Mapper
toolbar-errors-only = Fejl (kun)
toolbar-close-search = Luk søgning
toolbar-coming-soon = Kommer snart
toolbar-edit-snapshot-props = Rediger snapshottets egenskaber…
toolbar-filters = Filtre
toolbar-edit-snapshot-props-hover = Rediger rodstien (udviklertilstand)
toolbar-memory = Hukommelse…
toolbar-memory-hover = Vis hukommelsesforbrug og fordeling

## Status texts

status-loading = Indlæser
status-searching = Søger…
status-ready = Klar
status-free-space = Ledigt: { $space }
status-error-line = Fejl: { $message }
status-settings-unreadable = Indstillingsfilen kunne ikke læses: standardindstillingerne bruges
status-dup-summary = { $groups } dubletgrupper, { $wasted } spildt
status-search-matching = { $count } matchende
status-search-files = { $count } filer
status-search-folders = { $count } mapper
status-root-summary = { $items }, { $size }
status-search-timings = søgning { $search_ms } ms, sortering { $sort_ms } ms

## Locations sidebar

side-locations = Placeringer
side-unload-hint = Fjern fra visningen
side-scan-add-hint = Scan og føj til visningen
side-add-hint = Føj til visningen
side-add-location = Scan eller åbn…
side-favorites-count = Favoritter · { $count }
side-add-favorite = Føj til favoritter
side-remove-favorite = Fjern fra favoritter
side-restore-favorites = Gendan standardfavoritter
side-online-count = Drev · { $count }
side-offline-count = Drev (offline) · { $count }
side-folders-count = Mapper · { $count }
side-offline-folders-count = Mapper (offline) · { $count }
side-toggle-click-hint = { $key }-klik for at føje til eller fjerne fra visningen
side-context-menu-hint = Højreklik for flere muligheder
side-group-load-hint = Indlæs alle scanninger i denne gruppe i visningen
side-group-unload-hint = Fjern alle scanninger i denne gruppe
side-drive-usage = { $used } af { $total }
side-history = { $count } gemte scanninger
side-history-live = Livevisning og { $count } gemte scanninger
side-live-play = Genoptag liveopdateringer
side-live-pause = Sæt liveopdateringer på pause
side-open-location = Åbn placering
side-eject-drive = Skub drev ud
side-show-file = Vis snapshotfil
side-resume-live = Genoptag livevisning
side-delete = Slet snapshot…
side-confirm-delete = Slet
side-delete-history = Slet historik ({ $count })…
side-delete-title = Slet snapshots?
side-delete-confirm = Slet { $count } snapshotfil(er) fra disken? Indlæste visninger forbliver tilgængelige, indtil de lukkes.

## Breadcrumbs

breadcrumb-no-siblings = Ingen søskende
breadcrumb-no-sibling-folders = Ingen søskendemapper

## Tree and table

tree-columns-heading = Kolonner
tree-columns-reset = Nulstil kolonner
tree-col-folder = Mappe
tree-col-name = Navn
tree-col-percent = Procent
tree-col-size = Størrelse
tree-col-files = Filer
tree-col-folders = Mapper
tree-col-modified = Ændret
tree-col-scan-time = Scanningstid
tree-scan-time-hover = Summen af den registrerede scanningstid for denne mappe og alt under den. Parallelt arbejde overlapper, så det er ikke den forløbne tid.
tree-col-duplicates = Dubletter
tree-col-compressed-size = Komprimeret
tree-col-compression-ratio = Forhold
tree-col-unknown = Ukendt
tree-size-raw-bytes = { $bytes } byte
tree-scan-ms = { $ms } ms
tree-scan-sec = { $secs } s
tree-scan-clock = { $m }:{ $s }
tree-row-error-hover = Fejl: { $detail }
tree-folder-link = Mappelink
tree-folder-not-scanned = Ikke scannet
tree-link-destination = Peger på: { $target }
tree-link-destination-unavailable = Destinationen er ikke tilgængelig
tree-link-not-scanned = Linket indhold er ikke med i denne scanning.
tree-special-folder-not-scanned = Indholdet er ikke med, fordi denne mappe bruger en særlig Windows-mappetype.
tree-mount-not-scanned = Indholdet er ikke med, fordi denne mappe er et monteringspunkt for et andet filsystem.
tree-folder-scanning = Scanner denne mappe
tree-folder-incomplete = Mappen er ufuldstændig: noget af indholdet kunne ikke læses
tree-descendants-incomplete = Denne mappe har ufuldstændigt indhold: nogle filer eller mapper kunne ikke læses
tree-folder-pending = Mappen skal scannes eller opdateres
tree-descendants-scanning = Scanner mapper i denne mappe
tree-descendants-pending = Mapper herunder skal scannes eller færdigopdateres
tree-free-space = { $space } ledigt

## Main panel

main-scanning = Scanner...
main-loading-file = Indlæser { $name }…
main-loading-path = Indlæser { $path }…
main-loading-generic = Indlæser…
welcome-pick-drive = Vælg et drev eller en mappe at scanne

## Windows, buttons and small dialogs

app-window-title = Quorvan
app-glfw-title = Quorvan - GLFW
app-memory-window-title = Hukommelse
app-rename-window-title = Omdøb
app-snapshot-props-title = Rediger snapshottets egenskaber
app-btn-ok = OK
app-btn-cancel = Annuller
app-btn-apply = Anvend
app-rename-name-hint = Navn
app-dev-root-path-hint = /sti/til/rod
dev-snapshot-root-label = Rodsti:

## Snapshot actions and errors

action-add-snapshot = Tilføj snapshot
action-unload-snapshot = Fjern snapshot
action-replace-snapshot = Vis kun dette snapshot
action-no-snapshot-rescan = Intet snapshot at scanne igen
action-no-snapshot-archive = Intet snapshot til arkivscanning
err-folder-path-missing = Mappestien findes ikke længere
err-scan-target-missing = Scanningsmålet findes ikke længere i snapshottet
err-save-edited-snapshot = Det redigerede snapshot kunne ikke gemmes: { $error }

## Archive passwords

archive-passwords-window-title = Arkivadgangskoder
archive-passwords-intro = Angiv adgangskoder for at scanne beskyttede arkiver:

## Memory and performance

memory-heading = Proceshukommelse
memory-rss-line = { performance-working-set }: { $size }
memory-rss-unavailable = { performance-working-set }: ikke tilgængelig
memory-breakdown-heading = Anslået fordeling (programdata)
memory-total-estimated = I alt (anslået):
memory-footnote = Skønnene medregner hverken allokatorens ekstra forbrug eller delte biblioteker. Arbejdssættet er processens residente hukommelse.
memory-snapshot-label = Snapshot: { $name }
memory-node-list-cache = Cache for nodeliste (flade række-id'er)
memory-view-state-cache = Cache for visningstilstand (trækort/ring)
memory-extension-groups-cache = Cache for filendelsesgrupper
memory-duplicate-groups-cache = Cache for dubletgrupper
memory-search-result-ids = Søgeresultat (node-id'er)
memory-bytes-gib = { $value } GiB
memory-bytes-mib = { $value } MiB
memory-bytes-kib = { $value } KiB
memory-bytes-b = { $bytes } B
performance-frame-time = Billedtid
performance-working-set = Arbejdssæt
performance-cpu = CPU

## Search and text input

text-input-clear = Ryd
search-all-locations = Søg alle placeringer
search-no-matches-in = Ingen resultater i { $folder }
search-no-matches = Ingen resultater
search-anywhere = Søg overalt
search-anywhere-help = Til: underforstået * i begge ender (resultater hvor som helst). Fra: report* begynder med report; *.ts slutter med .ts; report*.ts gør begge dele.

## Selection

selection-title = Markering
selection-toggle-panel = Vis markeringspanelet
selection-toggle-checkboxes = Brug afkrydsningsfelter til markering
selection-toggle-checkboxes-desc = Vis afkrydsningsfelter for at markere mapper med undtagelser. Uden dem fungerer markering som i en filhåndtering.
selection-clear = Ryd markering
selection-summary = { $entries } elementer · { $files } filer · { $folders } mapper · { $size }
selection-size-with-archives = { $size } + { $archive } i arkiver
selection-size-help = Mappestørrelser følger snapshottets opgørelse af allokeret plads. Udpakket arkivindhold opgøres for sig; undtagelser inde i et arkiv gør ikke arkivfilen mindre.
selection-except = Undtagen: { $path }
selection-included = Medtaget: { $path }
selection-with-exceptions = { $path } (med undtagelser)
selection-remove = Fjern
selection-remove-inclusion = Fjern medtagelse
selection-include-again = Medtag igen

## Live snapshots

live-current = Live
live-paused = På pause
live-needs-rescan = Skal scannes igen
live-polled = Forespurgt

## Tasks

tasks-title = Opgaver
tasks-toggle = Vis opgaver
tasks-clear = Ryd afsluttede
tasks-close = Luk
tasks-started = Startet: { $at }
tasks-finished-at = Afsluttet: { $at }
tasks-issue-count = Problemer: { $count }
tasks-omitted = { $count } tidligere meddelelser udeladt
tasks-effects-remain = Afsluttede handlinger består; annullering fortryder dem ikke.
tasks-items = { $done } / { $total } elementer
tasks-count = { $count } elementer
tasks-results = { $done } lykkedes, { $failed } mislykkedes
tasks-bytes = { $count } byte kopieret
tasks-rate = { $count } elementer/s
tasks-live-pending = { $count } opdateringer venter
tasks-live-processing = Behandler { $count } opdateringer
tasks-live-folders-left = { $count } mapper tilbage
task-copy = Kopiér
task-move = Flyt
task-trash = Papirkurv
task-extract = Udpak
task-eject-diagnostics = Find åbne filer på drevet
task-scan = Scanning
tasks-card-scan = Scanning
task-load = Indlæs snapshot
tasks-card-load = Indlæs
task-live = Liveopdateringer
task-saving = Gemmer snapshot
tasks-card-save = Gem
task-save-failed = Scanningen blev fuldført, men snapshottet kunne ikke gemmes.
task-completed = Fuldført
task-issues = Fuldført med problemer
tasks-card-completed-issues = Fuldført · { $count } problemer
task-failed = Mislykkedes
task-cancelled = Annulleret
task-cancelling = Annullerer
task-running = Kører
task-started = Startet
task-detached = Denne handling blev frakoblet eller afløst; dens resultat erstattede ikke den aktuelle session.
task-rescan-required = Nogle ændringer er måske ufuldstændige. Scan de berørte mapper igen.
task-live-cancel-help = Annuller stopper den igangværende opdatering; overvågningen forbliver slået til.
tasks-context-omitted = { $count } yderligere kildestier udeladt
tasks-view-log = Vis log
tasks-log-title = Opgavelog
tasks-copy-log = Kopiér til udklipsholder
tasks-copy-selection = valgte filer
tasks-copy-calculating = Beregner…
tasks-copy-bytes = { $size }
tasks-copy-files-progress = { $done } / { $total } filer
tasks-copy-files = { $count } filer
tasks-copy-speed = { $size }/s
tasks-copy-average = { $size }/s i gennemsnit
tasks-copy-remaining = ~{ $time } tilbage
task-waiting-refresh = Venter på, at den igangværende opdatering bliver færdig
task-waiting-filesystem = Venter på modstridende filsystemarbejde
file-command-source-changed = Kildedokumentet blev ændret, mens destinationen blev valgt. Vælg filerne igen.
task-content = Indholdsdubletter
task-content-sampling = Læser begyndelser
task-content-full = Læser hele indholdet
task-pause = Pause
task-resume = Genoptag
task-paused = På pause
task-content-hash = Indholdshashing
task-classification-totals = Beregner mappetotaler
task-classification-metadata = Klassificerer filer
task-classification = Genkend filindhold

## Menus

menu-file = Filer
menu-view = Vis
menu-view-mode = Vis som
menu-columns = Kolonner
menu-panels = Paneler
menu-size-display = Størrelsesvisning
menu-edit = Rediger
menu-tools = Værktøjer
menu-help = Hjælp
menu-hashing = Hashing

## Content hashing and duplicates by content

content-find = Find indholdsdubletter
content-busy = Indholdsindsamling er i gang
content-observed = Fuldt observeret
content-stale = Forældet hash
content-age-unknown = Læsetidspunkt ukendt
content-excluded = Udeladt fra hashing
content-failed = Hashing mislykkedes
content-queued = Hashing i kø
content-summary = { $groups } indholdsgrupper · { $bytes } overflødige logiske byte · observeret grundlag, besparelse ukendt
content-coverage = { $observed } fulde observationer · { $offline } offline observationer · { $unknown } offline ukendte
content-coverage-skipped = { $excluded } udeladt · { $unsupported } ikke understøttet · { $rejected } begyndelse afviger · { $failed } mislykkedes
content-rule-include = Medtag i indholdshashing
content-rule-exclude = Udelad fra indholdshashing
content-rule-inherit = Arv regel for hashing
content-unsupported = Hashing ikke understøttet
content-prefix-rejected = Begyndelsen afviger · fuld hash ukendt
content-bytes = { $bytes } logiske byte læst
content-coverage-scope = { $eligible } egnede · { $candidates } kandidater · { $aliases } aliasser genbrugt
content-hash = Hash indhold
content-folder-coverage = Medtagne filer: { $full } fulde, { $partial } delvise, { $remaining } tilbage ({ $total } i alt)
content-partial = Delvis hash (begyndelse)

## Classification

classification-identify = Genkend filindhold
classification-unavailable = Tilgængelig for indsamlede placeringer, når scanning og genkendelse er færdige.
classification-calculate = Beregn
classification-auto-calculate = Beregn automatisk
classification-idle = Beregn for at se kategorier.
classification-start = Klassificer filer
classification-cancelled = Klassificeringen blev annulleret. Start klassificeringen igen for at fortsætte.
classification-column = Genkendt som
classification-preparing = Genkender…
classification-declared = Erklæret
classification-contextual = Genkendt ud fra sammenhængen
classification-heuristic = Sandsynlig
classification-inherited = Arvet fra { $path }
classification-incomplete = Noget af grundlaget er utilgængeligt eller er ikke blevet læst.
classification-content-observed = Gemt indholdsgrundlag; filerne kan være ændret siden genkendelsen.
classification-covered = Individuel klassificering sprunget over; indgår i { $path }.
classification-unknown = Ukendt
classification-no-match = Ingen matchende regel
classification-class-role-cache = Cache
classification-class-role-generated = Genereret
classification-class-role-build-output = Byggeoutput
classification-class-role-temporary = Midlertidig
classification-class-role-dependencies = Afhængigheder
classification-class-role-backup = Sikkerhedskopi
classification-class-role-recovery = Gendannelsesdata
classification-class-role-logs = Logfiler
classification-class-role-diagnostics = Diagnostik
classification-class-role-manifest = Projektmanifest
classification-class-role-dependency-lock = Låsefil for afhængigheder
classification-class-repository-git = Git-repository
classification-class-repository-metadata = Repository-metadata
classification-class-package-application = Programpakke
classification-class-project-rust = Rust-projekt
classification-class-workspace-cargo = Cargo-workspace
classification-class-package-cargo = Cargo-pakke
classification-class-project-python = Python-projekt
classification-class-project-node = Node-projekt
classification-class-project-go = Go-modul
classification-class-workspace-go = Go-workspace
classification-class-project-dotnet = .NET-projekt
classification-class-project-godot = Godot-projekt
classification-class-project-video = Videoprojekt
classification-class-project-audio = Lydprojekt
classification-class-environment-python = Python-miljø
classification-class-library-photos = Fotobibliotek
classification-class-library-ebooks = E-bogsbibliotek
classification-class-library-games = Spilbibliotek
classification-class-game-saves = Gemte spil
classification-class-backup-device = Sikkerhedskopi af enhed
classification-class-profile-browser = Browserprofil
classification-class-profile-mail = Mailprofil
classification-class-generated-previews = Fotoeksempler
classification-class-location-downloads = Overførsler
classification-class-location-desktop = Skrivebord
classification-class-location-documents = Dokumentmappe
classification-class-location-pictures = Billedmappe
classification-class-location-music = Musikmappe
classification-class-location-videos = Videomappe
classification-class-storage-onedrive = OneDrive
classification-class-cache-browser = Browsercache
classification-class-cache-thumbnails = Miniaturecache
classification-class-cache-shader = Shadercache
classification-class-cache-packages = Pakkecache
classification-class-windows-update-downloads = Windows Update-overførsler
classification-class-windows-previous-installation = Tidligere Windows-installation
classification-class-diagnostics-crash-dumps = Nedbrudsdumps
classification-class-diagnostics-error-reports = Windows-fejlrapporter
classification-class-mail-outlook = Outlook-data
classification-class-recovery-office = Office-gendannelsesfiler
classification-class-package-installer = Installationspakker
classification-class-storage-trash = Papirkurv
classification-class-storage-cloud-placeholder = Cloudpladsholder
classification-class-download-incomplete = Ufuldstændig overførsel
classification-class-content-image = Billeder
classification-class-content-audio = Lyd
classification-class-content-document = Dokumenter
classification-class-container-archive = Arkiv
classification-class-data-sqlite = SQLite-database
classification-class-format-png = PNG-billede
classification-class-format-jpeg = JPEG-billede
classification-class-format-gif = GIF-billede
classification-class-format-webp = WebP-billede
classification-class-format-tiff = TIFF-billede
classification-class-format-pdf = PDF-dokument
classification-class-format-wave = WAVE-lyd
classification-class-format-flac = FLAC-lyd
classification-class-format-zip = ZIP-container
classification-class-format-gzip = Gzip-arkiv
classification-class-format-7zip = 7-Zip-arkiv
classification-toggle = Vis kategorier
classification-categories = Kategorier
classification-extensions = Filendelser
classification-identify-help = Læser begrænsede filhoveder på de aktuelle scanningsplaceringer. Gemte snapshots beholder deres gemte grundlag. Filernes integritet kontrolleres ikke.
classification-overlap = Kategorierne overlapper; deres størrelser kan ikke lægges sammen.
classification-all = Alle filer
classification-filter = Viser: { $category }
classification-why = Hvorfor genkendt?
classification-select = Vælg en fil eller mappe for at se grundlaget for dens klassificering.
classification-technical = Tekniske detaljer
classification-saved = Gemt snapshot · metadata og gemt grundlag
classification-class-type-videos = Videoer
classification-class-type-temporary-files = Midlertidige filer
classification-class-type-text = Tekst
classification-class-type-applications = Programmer
classification-class-type-data = Data
classification-class-type-spreadsheets = Regneark
classification-class-type-presentations = Præsentationer
classification-class-type-ebooks = E-bøger
classification-class-type-source-code = Kildekode
classification-class-type-web = Web
classification-class-type-fonts = Skrifttyper
classification-class-type-3d-models = 3D-modeller
classification-class-type-cad-engineering = CAD/konstruktion
classification-class-type-gis-geo = GIS/geodata
classification-class-type-virtual-machines = Virtuelle maskiner
classification-class-type-containers-images = Containere/images
classification-class-type-backups = Sikkerhedskopier
classification-class-type-certificates-crypto = Certifikater/kryptografi
classification-class-type-email = E-mail
classification-class-type-configs-infra = Konfiguration/infrastruktur
classification-class-type-logs-traces = Logfiler/sporing
classification-class-type-scientific-research = Videnskab/forskning
classification-class-type-game-assets = Spilressourcer
classification-class-type-firmware-embedded = Firmware/indlejret
classification-class-type-accounting-finance = Regnskab/økonomi
classification-color = Farve

## Extensions

extensions-none = Ingen filendelse
