/*
 * Redirects a function the running program imports by swapping the address its calls go through.
 * FindSlot walks the import tables of the loaded image to find that address, and Exchange replaces
 * it. The constructor keeps the old pointer and the destructor puts it back. Calls made by other
 * modules use their own tables and are not affected.
 */
#include "tests/support/import_hook_win.h"

#include <windows.h>

#include <cstring>

namespace {

const char* Base() { return reinterpret_cast<const char*>(::GetModuleHandleA(nullptr)); }

// The tables give positions as offsets from the load address, so offset 0 is the DOS header.
template <typename T>
T* AtRva(DWORD rva) {
  return reinterpret_cast<T*>(const_cast<char*>(Base()) + rva);
}

// The program's import slot of dll!function; null when it has none.
void** FindSlot(const std::string& dll, const std::string& function) {
  const auto* dos = AtRva<const IMAGE_DOS_HEADER>(0);
  const auto* headers = AtRva<const IMAGE_NT_HEADERS>(dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory =
      headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (directory.VirtualAddress == 0) return nullptr;
  for (const auto* imports = AtRva<const IMAGE_IMPORT_DESCRIPTOR>(directory.VirtualAddress);
       imports->Name != 0; ++imports) {
    if (_stricmp(AtRva<const char>(imports->Name), dll.c_str()) != 0) continue;
    // Without the separate name table only the slots are left, and the loader has overwritten
    // those with addresses.
    if (imports->OriginalFirstThunk == 0) continue;
    const auto* names = AtRva<const IMAGE_THUNK_DATA>(imports->OriginalFirstThunk);
    auto* slots = AtRva<IMAGE_THUNK_DATA>(imports->FirstThunk);
    // The two arrays run in parallel: names[i] describes slots[i], and a zero entry ends them.
    for (std::size_t i = 0; names[i].u1.AddressOfData != 0; ++i) {
      // An import by ordinal holds a number here, not the offset of a name.
      if (IMAGE_SNAP_BY_ORDINAL(names[i].u1.Ordinal)) continue;
      const auto* name = AtRva<const IMAGE_IMPORT_BY_NAME>(names[i].u1.AddressOfData);
      if (function == reinterpret_cast<const char*>(name->Name)) {
        return reinterpret_cast<void**>(&slots[i].u1.Function);
      }
    }
  }
  return nullptr;
}

// Import tables may lie in read-only pages once the loader has bound them.
void* Exchange(void** slot, void* value) {
  DWORD protection = 0;
  if (!::VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection)) return nullptr;
  void* previous = ::InterlockedExchangePointer(slot, value);
  ::VirtualProtect(slot, sizeof *slot, protection, &protection);
  return previous;
}

}  // namespace

ImportSlotHook::ImportSlotHook(const std::string& dll, const std::string& function,
                               void* replacement) {
  void** slot = FindSlot(dll, function);
  if (slot == nullptr) return;
  original_ = Exchange(slot, replacement);
  // Set only after a successful swap, because installed() and the destructor go by it.
  if (original_ != nullptr) slot_ = slot;
}

ImportSlotHook::~ImportSlotHook() {
  if (slot_ != nullptr) Exchange(slot_, original_);
}
