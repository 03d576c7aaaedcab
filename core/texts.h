// The launcher's own texts, shared by the refresh cycle, the update worker and
// the main window. They reach the program as code page 936 bytes.
#pragma once

inline constexpr char kAskForGamePath[] = "请设置魔兽世界安装路径";
inline constexpr char kGameNotFound[] = "未找到魔兽世界";
inline constexpr char kNetworkFailed[] = "网络连接失败，请重试！";
inline constexpr char kNewVersionBefore[] = "发现新版本";
inline constexpr char kNewVersionAfter[] = "，请点击运行更新插件";
inline constexpr char kUpToDate[] = "当前为最新版本，点击开始运行启动游戏";
inline constexpr char kCurrentVersionPrefix[] = "当前版本：";
inline constexpr char kNotInstalled[] = "未安装";
inline constexpr char kChooseGameExecutableTitle[] = "请选择《魔兽世界》运行文件 Wow.exe";
