// Creates a skinned window from the archive named on the command line, for
// the tests of the skin load failure: "skin_failure_child FOLDER ARCHIVE".
// Exits 0 when the window was built.
#include <windows.h>

#include "toolkit/ui_lib.h"

namespace {

class ChildWindow : public WindowImplBase {
 protected:
  const char* GetWindowClassName() const override { return "SkinFailureChild"; }
  std::string GetSkinFile() override { return "Test.xml"; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  CPaintManagerUI::SetInstance(GetModuleHandleA(nullptr));
  CPaintManagerUI::SetResourcePath(argv[1]);
  CPaintManagerUI::SetResourceZip(argv[2]);
  ChildWindow window;
  HWND created = window.Create(nullptr, "Skin failure child", WS_OVERLAPPEDWINDOW, 0, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
  return created ? 0 : 3;
}
