// Lets a test step in at a call the code under test makes to a system DLL (the
// n-th move of a swap, the first file an extraction creates) where the code
// offers no seam: the calls this program makes through its import table go to
// another function while the hook lives.
#pragma once

#include <string>

// Replaces one slot of the program's import table. The program must import
// the function by name from the DLL; when it does not, installed() is false
// and nothing changed, so a test that relies on the hook can say so.
class ImportSlotHook {
 public:
  ImportSlotHook(const std::string& dll, const std::string& function, void* replacement);
  ~ImportSlotHook();
  ImportSlotHook(const ImportSlotHook&) = delete;
  ImportSlotHook& operator=(const ImportSlotHook&) = delete;

  bool installed() const { return slot_ != nullptr; }
  // What the slot held before: the system's function.
  void* original() const { return original_; }

 private:
  void** slot_ = nullptr;
  void* original_ = nullptr;
};

// The same, typed: Function is the function's type, WINAPI and all.
template <typename Function>
class ImportHook {
 public:
  ImportHook(const std::string& dll, const std::string& function, Function* replacement)
      : slot_(dll, function, reinterpret_cast<void*>(replacement)) {}

  bool installed() const { return slot_.installed(); }
  Function* original() const { return reinterpret_cast<Function*>(slot_.original()); }

 private:
  ImportSlotHook slot_;
};

// A base for a test class whose stand-ins for imported functions, static as
// the import table needs them, reach the one object alive: it is known from
// before the derived class's hooks are made until after they are gone, since
// members are made after a base and go before it.
template <typename Derived>
class HookedCalls {
 protected:
  HookedCalls() { active_ = static_cast<Derived*>(this); }
  ~HookedCalls() { active_ = nullptr; }
  HookedCalls(const HookedCalls&) = delete;
  HookedCalls& operator=(const HookedCalls&) = delete;

  static Derived& active() { return *active_; }

 private:
  static inline Derived* active_ = nullptr;
};
