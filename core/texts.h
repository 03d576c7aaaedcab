// Every text the launcher shows: the refresh cycle, the path choice and the
// update run take theirs from here. They reach the program as code page 936
// bytes.
#pragma once

namespace core {

inline constexpr char kAskForGamePath[] = "请设置魔兽世界安装路径";
inline constexpr char kGameNotFound[] = "未找到魔兽世界";
inline constexpr char kNetworkFailed[] = "网络连接失败，请重试！";
inline constexpr char kCheckingForUpdates[] = "正在检查更新…";
inline constexpr char kRecoveringAddon[] = "正在恢复插件，请稍后";
inline constexpr char kNewVersionBefore[] = "发现新版本";
inline constexpr char kNewVersionAfter[] = "，请点击运行更新插件";
inline constexpr char kUpToDate[] = "当前为最新版本，点击开始运行启动游戏";
inline constexpr char kCurrentVersionPrefix[] = "当前版本：";
inline constexpr char kNotInstalled[] = "未安装";
inline constexpr char kChooseGameExecutableTitle[] = "请选择《魔兽世界》运行文件 Wow.exe";
inline constexpr char kUpdating[] = "更新中，请稍后";
inline constexpr char kRetrying[] = "网络不稳定，正在重试…";
inline constexpr char kPackageDamaged[] = "插件包错误，请重试";
// The AddOns folder holds what the updater must not work through or cannot
// put right by itself (the log says what): the game can still be started.
inline constexpr char kAddonFolderNeedsAttention[] = "插件文件夹异常，请检查";
inline constexpr char kUpdatedStartingLauncher[] = "更新完成，启动游戏中";
inline constexpr char kClickToStartGame[] = "点击开始运行启动游戏";

}  // namespace core
