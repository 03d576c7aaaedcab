// The names by which the code finds the form's controls and tells clicks apart.
#pragma once

namespace shell {

inline constexpr char kBtnHomepage[] = "btnHomepage";
inline constexpr char kBtnBattleNet[] = "btnBattleNet";
inline constexpr char kBtnBbs[] = "btnBBS";
inline constexpr char kCloseBtn[] = "closebtn";
inline constexpr char kMinBtn[] = "minbtn";
inline constexpr char kBtnSelectWowPath[] = "btnSelectWowPath";
inline constexpr char kBtnLaunch[] = "btnLaunch";
inline constexpr char kLblVersion[] = "lblVersion";
inline constexpr char kLblWowPath[] = "lblWoWPath";
inline constexpr char kTxtUpdate[] = "txtUpdate";
inline constexpr char kPbDownload[] = "pbDownload";
inline constexpr char kLblTips[] = "lblTips";

}  // namespace shell
