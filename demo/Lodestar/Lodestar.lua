-- Lodestar: a small social helper for finding groups and friends.
local addonName, ns = ...
local L = ns.L or {}

local frame = CreateFrame("Frame")
frame:RegisterEvent("ADDON_LOADED")
frame:RegisterEvent("GROUP_ROSTER_UPDATE")

frame:SetScript("OnEvent", function(self, event, name)
  if event == "ADDON_LOADED" and name == addonName then
    LodestarDB = LodestarDB or { greeted = false, version = "1.2.0" }
    LodestarDB.version = "1.2.0"
    if not LodestarDB.greeted then
      print(L.WELCOME or "Lodestar loaded.")
      LodestarDB.greeted = true
    end
  elseif event == "GROUP_ROSTER_UPDATE" then
    local members = GetNumGroupMembers()
    if members > 0 then
      print(string.format(L.GROUP_SIZE or "Group: %d members", members))
    end
  end
end)

SLASH_LODESTAR1 = "/lodestar"
SlashCmdList.LODESTAR = function()
  print(string.format(L.VERSION or "Lodestar %s", LodestarDB.version))
end
