### Quorvan interface messages: Simplified Chinese.
### Messages missing here show their US English text.

## Common terms and shared errors

common-dismiss = 关闭
common-busy = 忙碌中
common-offline = 离线
common-no-snapshot-loaded = 未加载快照
common-no-item-selected = 未选择项目
common-not-searching = 未在搜索
common-already-at-root = 已在顶层
common-path-not-found = 找不到路径
common-not-available-context = 此处不可用
common-nothing-copied = 尚未复制任何内容
common-command-in-progress = 命令正在执行
common-scan-in-progress = 正在扫描
common-scan-already-in-progress = 已有扫描正在进行
common-only-primary-editable = 只能编辑主快照
common-only-folders-rescan = 只能重新扫描文件夹
common-only-folders-ignore = 只能移除并忽略文件夹
common-cannot-ignore-root = 不能忽略根文件夹
common-cannot-trash-root = 不能将根文件夹移到回收站
common-cannot-copy-root = 不能复制根文件夹
common-cannot-remove-root = 不能移除根文件夹
common-cannot-rename-root = 不能重命名根文件夹
common-no-paste-target = 没有粘贴目标
common-source-snapshot-gone = 源快照已不再加载
common-target-snapshot-gone = 目标快照已不再加载
common-load-to-rescan = 请加载快照以重新扫描
common-no-snapshot-to-rescan = 没有已加载的快照可重新扫描
common-no-scan-in-progress = 没有正在进行的扫描
common-no-node = 没有项目
common-only-files-archive = 只能将文件作为压缩包扫描
common-not-an-archive = 不是压缩包
common-inside-archive = 在压缩包内不可用
common-mixed-archive = 压缩包成员不能与其他文件一起处理
common-failed-resolve-path = 无法解析路径
common-failed-resolve-terminal-path = 无法为终端确定文件夹

## Ages and durations

time-age-unknown = -
age-compact-seconds = { $seconds }秒
age-compact-minutes = { $minutes }分
age-compact-hours = { $hours }小时
age-compact-hours-minutes = { $hours }小时{ $minutes }分
age-compact-days = { $days }天
age-compact-days-hours = { $days }天{ $hours }小时
age-compact-years = { $years }年
age-compact-years-days = { $years }年{ $days }天
scan-duration-zero = 0秒
scan-duration-ms = { $value }毫秒
scan-duration-s = { $value }秒
scan-duration-min = { $value }分钟
scan-duration-h = { $value }小时

## Command palette

palette-title-command = 命令面板
palette-hint-type-command = 输入命令
palette-empty-no-matches = 没有匹配的命令
palette-cat-developer = 开发者

## View modes and column modes

mode-column-size = 大小
mode-column-files = 文件
mode-column-search = 搜索
mode-column-size-desc = 在树形列中显示每个文件夹的总大小。
mode-column-files-desc = 在树形列中显示每个文件夹的文件数。
mode-column-search-desc = 在树形列中显示搜索命中数。
mode-view-tree = 树形
mode-view-list = 列表
mode-view-map = 矩形图
mode-view-ring = 环形图
mode-view-duplicates = 重复项
mode-view-tree-desc = 文件夹和文件的层级树。
mode-view-list-desc = 可排序的扁平文件列表。
mode-view-map-desc = 按文件夹显示磁盘占用的矩形树图。
mode-view-ring-desc = 按文件夹显示空间占用的环形图。
mode-view-duplicates-desc = 查找快照中的重复文件。

## Duplicate strategies

dup-strategy-name-size = 名称 + 大小
dup-strategy-content = 内容（哈希）
dup-strategy-fuzzy-name = 相似名称

## Options and language choice

opt-language = 语言
lang-system-default = 系统默认（跟随操作系统）
opt-show-files = 显示文件
opt-show-package = 显示包内容
opt-match-path = 搜索完整路径
opt-show-full-paths = 显示完整路径
opt-size-base-1000 = 使用十进制单位（1000）
opt-show-allocated = 显示已分配空间

## Size formats

size-format-auto = 自动
size-format-gb = GB
size-format-mb = MB
size-format-kb = KB

## Commands and command texts

cmd-toggle-sidebar-label = 显示位置侧边栏
cmd-toggle-sidebar-desc = 显示或隐藏包含驱动器、文件夹及其扫描记录的位置侧边栏。
cmd-toggle-extensions-panel-label = 显示扩展名面板
cmd-toggle-extensions-panel-desc = 显示或隐藏按文件扩展名分类的面板。
cmd-focus-search-label = 查找…
cmd-focus-search-desc = 将焦点移到搜索框以筛选树。
cmd-quit-label = 退出
cmd-quit-desc = 退出应用程序。
cmd-open-command-palette-label = 命令面板…
cmd-open-command-palette-desc = 按名称搜索并运行任意命令。
cmd-toggle-search-label = 搜索
cmd-toggle-search-desc = 将树形列切换到搜索模式，或切回大小/文件模式。
cmd-toggle-hidden-label = 显示隐藏文件
cmd-toggle-hidden-desc = 显示或隐藏点文件及其他隐藏条目。
cmd-close-snapshot-label = 关闭快照
cmd-close-snapshot-desc = 卸载当前快照并返回欢迎界面。
cmd-stop-scan-label = 停止扫描
cmd-stop-scan-desc = 取消正在进行的目录扫描。
cmd-rescan-label = 完整重新扫描
cmd-rescan-desc = 从磁盘重新扫描整个快照根目录并刷新树。
cmd-options-menu-label = 菜单
cmd-options-menu-desc = 打开应用程序菜单
cmd-export-svg-label = 导出为 SVG…
cmd-export-svg-desc = 将当前的矩形图或环形图视图保存为矢量图像。
cmd-export-snapshot-label = 导出快照…
cmd-export-snapshot-desc = 将当前快照写入 .fssz 文件。
cmd-toggle-developer-label = 开发者模式
cmd-toggle-developer-desc = 显示开发者工具和调试命令。
cmd-cancel-search-label = 关闭搜索
cmd-cancel-search-desc = 退出搜索模式并恢复之前的列模式。
cmd-zoom-out-label = 转到上级文件夹
cmd-zoom-out-desc = 在缩放视图中转到上级文件夹。
cmd-switch-map-or-ring = 切换到矩形图或环形图视图
cmd-scan-folder-label = 扫描文件夹…
cmd-scan-folder-desc = 扫描磁盘上的文件夹并生成新快照。
cmd-start-archive-label = 打开压缩包…
cmd-start-archive-desc = 打开受支持的压缩包并将其作为快照扫描。
cmd-load-snapshot-label = 打开快照…
cmd-load-snapshot-desc = 从磁盘加载之前保存的快照（.fssz）。
cmd-reveal-in-fm-label = 在{ $name }中显示
cmd-reveal-in-fm-desc = 在文件管理器中显示此项目。
cmd-copy-path-label = 复制路径
cmd-copy-path-desc = 将完整路径复制到剪贴板（已按 shell 规则转义）。
cmd-copy-as-text-label = 调试：复制为文本
cmd-copy-as-text-desc = 将此子树复制为缩进文本。
cmd-open-terminal-label = 在终端中打开
cmd-open-terminal-desc = 在此文件夹中打开终端。
cmd-rescan-folder-label = 重新扫描文件夹
cmd-rescan-folder-desc = 仅从磁盘重新扫描此文件夹及其子树。
cmd-ignore-label = 忽略
cmd-ignore-desc = 在快照中隐藏此文件夹并将其加入忽略列表。
cmd-stop-ignoring-label = 取消忽略
cmd-stop-ignoring-desc = 将此文件夹从忽略列表中移除并重新扫描。
cmd-trash-label-macos = 移到回收站
cmd-trash-desc-macos = 将所选项目移到回收站。
cmd-extract-to-label = 解压到…
cmd-extract-to-desc = 将所选压缩包成员解压到文件夹。
cmd-extract-to-dialog-title = 选择解压目标
cmd-extract-empty-folder = 此文件夹不包含文件
cmd-scan-archive-label = 扫描压缩包
cmd-scan-archive-desc = 将此压缩包视为文件夹并扫描其内容。
cmd-expand-all-label = 全部展开
cmd-expand-all-desc = 展开此文件夹及其下的所有文件夹。
cmd-collapse-all-label = 全部折叠
cmd-collapse-all-desc = 折叠此文件夹及其下的所有文件夹。
cmd-copy-node-label = 复制（子树）
cmd-copy-node-desc = 记住此子树以便粘贴到别处。
cmd-paste-nodes-label = 粘贴
cmd-paste-nodes-desc = 将复制的子树粘贴到此文件夹。
cmd-remove-node-label = 移除（标记为已删除）
cmd-remove-node-desc = 在快照中将此条目标记为已删除。
cmd-rename-node-label = 重命名…
cmd-rename-node-desc = 在快照中为此条目指定新名称。
cmd-copy-to-label = 复制到…
cmd-copy-to-desc = 将所选项目复制到另一个文件夹。
cmd-move-to-label = 移动到…
cmd-move-to-desc = 将所选项目移动到另一个文件夹。
cmd-open-website-label = 访问网站
cmd-open-website-desc = 在浏览器中打开 Quorvan 网站
cmd-open-licenses-label = 第三方许可证
cmd-open-licenses-desc = 在 Quorvan 网站上查看组件许可证

## File dialog filters

dialog-filter-archive = 压缩包
dialog-filter-all-files = 所有文件
dialog-filter-fssz = 文件系统快照（FSSZ）

## Background progress

bg-trash-progress-macos = 正在移到回收站...
bg-extract-progress = 正在解压...
bg-eject-progress = 正在弹出驱动器…
bg-copy-progress = 正在复制...
bg-move-progress = 正在移动...

## Toolbar

toolbar-search-hint = 搜索
toolbar-files = 文件
toolbar-folders = 文件夹
toolbar-errors-only = 错误（仅）
toolbar-close-search = 关闭搜索
toolbar-coming-soon = 即将推出
toolbar-edit-snapshot-props = 编辑快照属性…
toolbar-filters = 筛选
toolbar-edit-snapshot-props-hover = 编辑根路径（开发者模式）
toolbar-memory = 内存…
toolbar-memory-hover = 显示内存使用情况及明细

## Status texts

status-loading = 正在加载
status-searching = 正在搜索…
status-ready = 就绪
status-free-space = 可用：{ $space }
status-error-line = 错误：{ $message }
status-settings-unreadable = 无法读取设置文件：正在使用默认设置
status-dup-summary = { $groups } 个重复组，浪费 { $wasted }
status-search-matching = { $count } 个匹配
status-search-files = { $count } 个文件
status-search-folders = { $count } 个文件夹
status-root-summary = { $items }，{ $size }
status-search-timings = 搜索 { $search_ms } 毫秒，排序 { $sort_ms } 毫秒

## Locations sidebar

side-locations = 位置
side-unload-hint = 从视图中卸载
side-scan-add-hint = 扫描并添加到视图
side-add-hint = 添加到视图
side-add-location = 扫描或打开…
side-favorites-count = 收藏 · { $count }
side-add-favorite = 添加到收藏
side-remove-favorite = 从收藏中移除
side-restore-favorites = 恢复默认收藏
side-online-count = 驱动器 · { $count }
side-offline-count = 驱动器（离线） · { $count }
side-folders-count = 文件夹 · { $count }
side-offline-folders-count = 文件夹（离线） · { $count }
side-toggle-click-hint = 按住 { $key } 单击可添加到视图或从视图中移除
side-context-menu-hint = 右键单击查看更多选项
side-group-load-hint = 将此组中的所有扫描加载到视图
side-group-unload-hint = 卸载此组中的所有扫描
side-drive-usage = { $used } / { $total }
side-history = { $count } 次已保存的扫描
side-history-live = 实时视图和 { $count } 次已保存的扫描
side-live-play = 继续实时更新
side-live-pause = 暂停实时更新
side-open-location = 打开位置
side-eject-drive = 弹出驱动器
side-show-file = 显示快照文件
side-resume-live = 继续实时视图
side-delete = 删除快照…
side-confirm-delete = 删除
side-delete-history = 删除历史记录（{ $count }）…
side-delete-title = 删除快照？
side-delete-confirm = 要从磁盘删除 { $count } 个快照文件吗？已加载的视图在关闭前仍可使用。

## Breadcrumbs

breadcrumb-no-siblings = 没有同级项
breadcrumb-no-sibling-folders = 没有同级文件夹

## Tree and table

tree-columns-heading = 列
tree-columns-reset = 重置列
tree-col-folder = 文件夹
tree-col-name = 名称
tree-col-percent = 百分比
tree-col-size = 大小
tree-col-files = 文件
tree-col-folders = 文件夹数
tree-col-modified = 修改时间
tree-col-scan-time = 扫描用时
tree-scan-time-hover = 此文件夹及其所有子项记录的扫描用时之和。并行工作会重叠，因此这不是实际经过的时间。
tree-col-duplicates = 重复项
tree-col-compressed-size = 压缩后
tree-col-compression-ratio = 压缩比
tree-col-unknown = 未知
tree-size-raw-bytes = { $bytes } 字节
tree-scan-ms = { $ms } 毫秒
tree-scan-sec = { $secs } 秒
tree-scan-clock = { $m }:{ $s }
tree-row-error-hover = 错误：{ $detail }
tree-folder-link = 文件夹链接
tree-folder-not-scanned = 未扫描
tree-link-destination = 指向：{ $target }
tree-link-destination-unavailable = 目标不可用
tree-link-not-scanned = 此扫描不包含链接指向的内容。
tree-special-folder-not-scanned = 未包含其内容，因为此文件夹使用了特殊的 Windows 文件夹类型。
tree-mount-not-scanned = 未包含其内容，因为此文件夹是另一个文件系统的挂载点。
tree-folder-scanning = 正在扫描此文件夹
tree-folder-incomplete = 文件夹不完整：部分内容无法读取
tree-descendants-incomplete = 此文件夹包含不完整的内容：部分文件或文件夹无法读取
tree-folder-pending = 文件夹需要扫描或刷新
tree-descendants-scanning = 正在扫描此文件夹内的文件夹
tree-descendants-pending = 其中的文件夹需要扫描或完成刷新
tree-free-space = 可用 { $space }

## Main panel

main-scanning = 正在扫描...
main-loading-file = 正在加载 { $name }…
main-loading-path = 正在加载 { $path }…
main-loading-generic = 正在加载…
welcome-pick-drive = 选择要扫描的驱动器或文件夹

## Windows, buttons and small dialogs

app-window-title = Quorvan
app-glfw-title = Quorvan - GLFW
app-memory-window-title = 内存
app-rename-window-title = 重命名
app-snapshot-props-title = 编辑快照属性
app-btn-ok = 确定
app-btn-cancel = 取消
app-btn-apply = 应用
app-rename-name-hint = 名称
app-dev-root-path-hint = /路径/到/根目录
dev-snapshot-root-label = 根路径：

## Snapshot actions and errors

action-add-snapshot = 添加快照
action-unload-snapshot = 卸载快照
action-replace-snapshot = 仅显示此快照
action-no-snapshot-rescan = 没有可重新扫描的快照
action-no-snapshot-archive = 没有可用于压缩包扫描的快照
err-folder-path-missing = 文件夹路径已不存在
err-scan-target-missing = 扫描目标已不在快照中
err-save-edited-snapshot = 无法保存已编辑的快照：{ $error }

## Archive passwords

archive-passwords-window-title = 压缩包密码
archive-passwords-intro = 输入密码以扫描受保护的压缩包：

## Memory and performance

memory-heading = 进程内存
memory-rss-line = { performance-working-set }：{ $size }
memory-rss-unavailable = { performance-working-set }：不可用
memory-breakdown-heading = 估算明细（应用数据）
memory-total-estimated = 合计（估算）：
memory-footnote = 估算值不包括分配器开销和共享库。工作集是进程的常驻内存。
memory-snapshot-label = 快照：{ $name }
memory-node-list-cache = 节点列表缓存（扁平行 ID）
memory-view-state-cache = 视图状态缓存（矩形图/环形图）
memory-extension-groups-cache = 扩展名分组缓存
memory-duplicate-groups-cache = 重复项分组缓存
memory-search-result-ids = 搜索结果（节点 ID）
memory-bytes-gib = { $value } GiB
memory-bytes-mib = { $value } MiB
memory-bytes-kib = { $value } KiB
memory-bytes-b = { $bytes } B
performance-frame-time = 帧时间
performance-working-set = 工作集
performance-cpu = CPU

## Search and text input

text-input-clear = 清除
search-all-locations = 搜索所有位置
search-no-matches-in = 在 { $folder } 中没有匹配项
search-no-matches = 没有匹配项
search-anywhere = 任意位置匹配
search-anywhere-help = 开启：两端隐含 *（匹配任意位置）。关闭：report* 匹配以 report 开头；*.ts 匹配以 .ts 结尾；report*.ts 两者兼有。

## Selection

selection-title = 选择
selection-toggle-panel = 显示选择面板
selection-toggle-checkboxes = 使用选择复选框
selection-toggle-checkboxes-desc = 显示复选框，以便选择带有例外的文件夹。不使用复选框时，选择方式与文件管理器相同。
selection-clear = 清除选择
selection-summary = { $entries } 个条目 · { $files } 个文件 · { $folders } 个文件夹 · { $size }
selection-size-with-archives = { $size } + 压缩包内 { $archive }
selection-size-help = 文件夹大小采用快照的已分配空间统计。已展开的压缩包内容单独计算；压缩包内的例外不会减小压缩包文件本身。
selection-except = 除外：{ $path }
selection-included = 已包含：{ $path }
selection-with-exceptions = { $path }（含例外）
selection-remove = 移除
selection-remove-inclusion = 移除包含项
selection-include-again = 重新包含

## Live snapshots

live-current = 实时
live-paused = 已暂停
live-needs-rescan = 需要重新扫描
live-polled = 轮询

## Tasks

tasks-title = 任务
tasks-toggle = 显示任务
tasks-clear = 清除已完成
tasks-close = 关闭
tasks-started = 开始于：{ $at }
tasks-finished-at = 结束于：{ $at }
tasks-issue-count = 问题：{ $count }
tasks-omitted = 已省略 { $count } 条较早的消息
tasks-effects-remain = 已完成的操作将保留；取消不会撤销它们。
tasks-items = { $done } / { $total } 项
tasks-count = { $count } 项
tasks-results = { $done } 项成功，{ $failed } 项失败
tasks-bytes = 已复制 { $count } 字节
tasks-rate = { $count } 项/秒
tasks-live-pending = { $count } 个更新待处理
tasks-live-processing = 正在处理 { $count } 个更新
tasks-live-folders-left = 剩余 { $count } 个文件夹
task-copy = 复制
task-move = 移动
task-trash = 回收站
task-extract = 解压
task-eject-diagnostics = 查找驱动器上打开的文件
task-scan = 扫描
tasks-card-scan = 扫描
task-load = 加载快照
tasks-card-load = 加载
task-live = 实时更新
task-saving = 正在保存快照
tasks-card-save = 保存
task-save-failed = 扫描已完成，但无法保存快照。
task-completed = 已完成
task-issues = 已完成，但有问题
tasks-card-completed-issues = 已完成 · { $count } 个问题
task-failed = 失败
task-cancelled = 已取消
task-cancelling = 正在取消
task-running = 运行中
task-started = 已开始
task-detached = 此操作已被分离或取代；其结果未替换当前会话。
task-rescan-required = 部分更改可能不完整。请重新扫描受影响的文件夹。
task-live-cancel-help = 取消会停止当前刷新；跟踪仍保持启用。
tasks-context-omitted = 已省略另外 { $count } 个源路径
tasks-view-log = 查看日志
tasks-log-title = 任务日志
tasks-copy-log = 复制到剪贴板
tasks-copy-selection = 所选文件
tasks-copy-calculating = 正在计算…
tasks-copy-bytes = { $size }
tasks-copy-files-progress = { $done } / { $total } 个文件
tasks-copy-files = { $count } 个文件
tasks-copy-speed = { $size }/秒
tasks-copy-average = 平均 { $size }/秒
tasks-copy-remaining = 剩余约 { $time }
task-waiting-refresh = 正在等待当前更新完成
task-waiting-filesystem = 正在等待冲突的文件系统操作
file-command-source-changed = 选择目标期间源文档已更改。请重新选择文件。
task-content = 内容重复项
task-content-sampling = 正在读取文件开头
task-content-full = 正在读取完整内容
task-pause = 暂停
task-resume = 继续
task-paused = 已暂停
task-content-hash = 内容哈希
task-classification-totals = 正在计算文件夹合计
task-classification-metadata = 正在分类文件
task-classification = 识别文件内容

## Menus

menu-file = 文件
menu-view = 视图
menu-view-mode = 显示为
menu-columns = 列
menu-panels = 面板
menu-size-display = 大小显示
menu-edit = 编辑
menu-tools = 工具
menu-help = 帮助
menu-hashing = 哈希

## Content hashing and duplicates by content

content-find = 查找内容重复项
content-busy = 正在获取内容
content-observed = 已完整观测
content-stale = 哈希已过期
content-age-unknown = 读取时间未知
content-excluded = 已排除哈希
content-failed = 哈希失败
content-queued = 哈希排队中
content-summary = { $groups } 个内容组 · { $bytes } 冗余逻辑字节 · 基于观测证据，可节省空间未知
content-coverage = { $observed } 次完整观测 · { $offline } 次离线观测 · { $unknown } 个离线未知
content-coverage-skipped = { $excluded } 个已排除 · { $unsupported } 个不受支持 · { $rejected } 个开头不符 · { $failed } 个失败
content-rule-include = 纳入内容哈希
content-rule-exclude = 从内容哈希中排除
content-rule-inherit = 继承哈希策略
content-unsupported = 不支持哈希
content-prefix-rejected = 开头不同 · 完整哈希未知
content-bytes = 已读取 { $bytes } 逻辑字节
content-coverage-scope = { $eligible } 个符合条件 · { $candidates } 个候选 · { $aliases } 个别名已复用
content-hash = 哈希内容
content-folder-coverage = 已纳入的文件：{ $full } 个完整，{ $partial } 个部分，{ $remaining } 个剩余（共 { $total } 个）
content-partial = 部分哈希（开头）

## Classification

classification-identify = 识别文件内容
classification-unavailable = 扫描和识别完成后，可用于已获取的位置。
classification-calculate = 计算
classification-auto-calculate = 自动计算
classification-idle = 计算后即可查看类别。
classification-start = 分类文件
classification-cancelled = 分类已取消。重新开始分类即可继续。
classification-column = 识别为
classification-preparing = 正在识别…
classification-declared = 已声明
classification-contextual = 根据上下文识别
classification-heuristic = 可能
classification-inherited = 继承自 { $path }
classification-incomplete = 部分证据不可用或尚未读取。
classification-content-observed = 已存储的内容证据；自识别以来文件可能已更改。
classification-covered = 已跳过单独分类；包含在 { $path } 中。
classification-unknown = 未知
classification-no-match = 没有匹配的规则
classification-class-role-cache = 缓存
classification-class-role-generated = 生成的文件
classification-class-role-build-output = 构建输出
classification-class-role-temporary = 临时文件
classification-class-role-dependencies = 依赖项
classification-class-role-backup = 备份
classification-class-role-recovery = 恢复数据
classification-class-role-logs = 日志
classification-class-role-diagnostics = 诊断
classification-class-role-manifest = 项目清单
classification-class-role-dependency-lock = 依赖锁定文件
classification-class-repository-git = Git 仓库
classification-class-repository-metadata = 仓库元数据
classification-class-package-application = 应用程序包
classification-class-project-rust = Rust 项目
classification-class-workspace-cargo = Cargo 工作区
classification-class-package-cargo = Cargo 包
classification-class-project-python = Python 项目
classification-class-project-node = Node 项目
classification-class-project-go = Go 模块
classification-class-workspace-go = Go 工作区
classification-class-project-dotnet = .NET 项目
classification-class-project-godot = Godot 项目
classification-class-project-video = 视频项目
classification-class-project-audio = 音频项目
classification-class-environment-python = Python 环境
classification-class-library-photos = 照片库
classification-class-library-ebooks = 电子书库
classification-class-library-games = 游戏库
classification-class-game-saves = 游戏存档
classification-class-backup-device = 设备备份
classification-class-profile-browser = 浏览器配置文件
classification-class-profile-mail = 邮件配置文件
classification-class-generated-previews = 照片预览
classification-class-location-downloads = 下载
classification-class-location-desktop = 桌面
classification-class-location-documents = 文档文件夹
classification-class-location-pictures = 图片文件夹
classification-class-location-music = 音乐文件夹
classification-class-location-videos = 视频文件夹
classification-class-storage-onedrive = OneDrive
classification-class-cache-browser = 浏览器缓存
classification-class-cache-thumbnails = 缩略图缓存
classification-class-cache-shader = 着色器缓存
classification-class-cache-packages = 软件包缓存
classification-class-windows-update-downloads = Windows 更新下载
classification-class-windows-previous-installation = 以前的 Windows 安装
classification-class-diagnostics-crash-dumps = 崩溃转储
classification-class-diagnostics-error-reports = Windows 错误报告
classification-class-mail-outlook = Outlook 数据
classification-class-recovery-office = Office 恢复文件
classification-class-package-installer = 安装包
classification-class-storage-trash = 回收站
classification-class-storage-cloud-placeholder = 云端占位文件
classification-class-download-incomplete = 未完成的下载
classification-class-content-image = 图像
classification-class-content-audio = 音频
classification-class-content-document = 文档
classification-class-container-archive = 压缩包
classification-class-data-sqlite = SQLite 数据库
classification-class-format-png = PNG 图像
classification-class-format-jpeg = JPEG 图像
classification-class-format-gif = GIF 图像
classification-class-format-webp = WebP 图像
classification-class-format-tiff = TIFF 图像
classification-class-format-pdf = PDF 文档
classification-class-format-wave = WAVE 音频
classification-class-format-flac = FLAC 音频
classification-class-format-zip = ZIP 容器
classification-class-format-gzip = Gzip 压缩包
classification-class-format-7zip = 7-Zip 压缩包
classification-toggle = 显示类别
classification-categories = 类别
classification-extensions = 扩展名
classification-identify-help = 在当前扫描位置读取有限长度的文件头。已保存的快照会保留其存储的证据。此操作不会校验文件完整性。
classification-overlap = 类别之间有重叠；它们的大小不能相加。
classification-all = 所有文件
classification-filter = 正在显示：{ $category }
classification-why = 为何如此识别？
classification-select = 选择文件或文件夹以查看其分类依据。
classification-technical = 技术细节
classification-saved = 已保存的快照 · 元数据和已存储的证据
classification-class-type-videos = 视频
classification-class-type-temporary-files = 临时文件
classification-class-type-text = 文本
classification-class-type-applications = 应用程序
classification-class-type-data = 数据
classification-class-type-spreadsheets = 电子表格
classification-class-type-presentations = 演示文稿
classification-class-type-ebooks = 电子书
classification-class-type-source-code = 源代码
classification-class-type-web = 网页
classification-class-type-fonts = 字体
classification-class-type-3d-models = 3D 模型
classification-class-type-cad-engineering = CAD/工程
classification-class-type-gis-geo = GIS/地理
classification-class-type-virtual-machines = 虚拟机
classification-class-type-containers-images = 容器/镜像
classification-class-type-backups = 备份
classification-class-type-certificates-crypto = 证书/加密
classification-class-type-email = 电子邮件
classification-class-type-configs-infra = 配置/基础设施
classification-class-type-logs-traces = 日志/跟踪
classification-class-type-scientific-research = 科学/研究
classification-class-type-game-assets = 游戏资源
classification-class-type-firmware-embedded = 固件/嵌入式
classification-class-type-accounting-finance = 会计/财务
classification-color = 颜色

## Extensions

extensions-none = 无扩展名
