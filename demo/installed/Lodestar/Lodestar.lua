-- Lodestar: a small social helper for finding groups and friends.
local addonName = ...

local frame = CreateFrame("Frame")
frame:RegisterEvent("ADDON_LOADED")

frame:SetScript("OnEvent", function(self, event, name)
  if event == "ADDON_LOADED" and name == addonName then
    LodestarDB = LodestarDB or { version = "1.1.0" }
    LodestarDB.version = "1.1.0"
    print("Lodestar loaded.")
  end
end)
