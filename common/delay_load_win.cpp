#include "common/delay_load_win.h"

#include <vector>

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace delay_load {
namespace {

// The module that holds the tables, asked of the system: the compiler takes
// __ImageBase for a lone object and would warn about reading the headers past it.
const char* ImageBase() {
  static const char* const base = [] {
    HMODULE module = nullptr;
    ::GetModuleHandleExA(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCSTR>(&__ImageBase), &module);
    return reinterpret_cast<const char*>(module);
  }();
  return base;
}

template <typename T>
T* AtRva(DWORD rva) {
  return reinterpret_cast<T*>(const_cast<char*>(ImageBase()) + rva);
}

// Until bound, a slot holds the address of a loading stub inside this image.
bool IsBound(const IMAGE_THUNK_DATA& slot) {
  const auto* dos = AtRva<const IMAGE_DOS_HEADER>(0);
  const auto* headers = AtRva<const IMAGE_NT_HEADERS>(dos->e_lfanew);
  const char* target = reinterpret_cast<const char*>(slot.u1.Function);
  return target < ImageBase() || target >= ImageBase() + headers->OptionalHeader.SizeOfImage;
}

FARPROC Resolve(HMODULE module, const IMAGE_THUNK_DATA& name) {
  if (IMAGE_SNAP_BY_ORDINAL(name.u1.Ordinal)) {
    return ::GetProcAddress(module, MAKEINTRESOURCEA(IMAGE_ORDINAL(name.u1.Ordinal)));
  }
  return ::GetProcAddress(module, AtRva<const IMAGE_IMPORT_BY_NAME>(name.u1.AddressOfData)->Name);
}

}  // namespace

bool Bind(const IMAGE_DELAYLOAD_DESCRIPTOR& imports) noexcept {
  const auto* names = AtRva<const IMAGE_THUNK_DATA>(imports.ImportNameTableRVA);
  auto* slots = AtRva<IMAGE_THUNK_DATA>(imports.ImportAddressTableRVA);
  std::size_t count = 0;
  bool bound = true;
  for (; names[count].u1.AddressOfData != 0; ++count) bound = bound && IsBound(slots[count]);
  auto* cachedModule = AtRva<HMODULE>(imports.ModuleHandleRVA);
  if (bound && *cachedModule) return true;

  HMODULE module = ::LoadLibraryA(AtRva<const char>(imports.DllNameRVA));
  if (!module) return false;
  // Every function is found before any slot changes, so a missing one leaves
  // the calls as they were.
  std::vector<FARPROC> functions;
  try {
    functions.reserve(count);
  } catch (...) {
    ::FreeLibrary(module);
    return false;
  }
  for (std::size_t i = 0; i < count; ++i) {
    FARPROC function = Resolve(module, names[i]);
    if (!function) {
      ::FreeLibrary(module);
      return false;
    }
    functions.push_back(function);
  }
  // The helper keeps the DLL for the process's life; so does this. A module
  // another thread stored first stays: both hold the same DLL.
  if (::InterlockedCompareExchangePointer(reinterpret_cast<void**>(cachedModule), module,
                                          nullptr) != nullptr) {
    ::FreeLibrary(module);
  }
  for (std::size_t i = 0; i < count; ++i) {
    ::InterlockedExchangePointer(reinterpret_cast<void**>(&slots[i].u1.Function),
                                 reinterpret_cast<void*>(functions[i]));
  }
  return true;
}

}  // namespace delay_load
