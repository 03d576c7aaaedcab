-- Simplified Chinese texts.
local _, ns = ...
if GetLocale() ~= "zhCN" then return end

ns.L = {
  WELCOME = "远航助手已加载。",
  GROUP_SIZE = "队伍：%d 名成员",
  VERSION = "远航助手 %s",
}
