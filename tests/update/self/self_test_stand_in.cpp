// Stands in for a new copy whose self-test goes wrong in a way a real build
// is not made to: it does what the version it is asked to be
// (LODESTAR_SELF_TEST) names.
//   "crash"   writes through a null pointer, and ends with the access
//             violation as its exit code as Windows ends it once its crash
//             dialog is off (Wine would start its debugger instead)
//   "hang"    never ends
//   "exit-3"  ends with exit code 3
//   "pass"    ends with exit code 0
#include <windows.h>

#include <cstring>

namespace {

LONG WINAPI EndWithTheException(EXCEPTION_POINTERS*) { return EXCEPTION_EXECUTE_HANDLER; }

}  // namespace

int main() {
  char asked[64] = {};
  ::GetEnvironmentVariableA("LODESTAR_SELF_TEST", asked, sizeof asked);
  if (std::strcmp(asked, "crash") == 0) {
    ::SetUnhandledExceptionFilter(&EndWithTheException);
    *static_cast<volatile int*>(nullptr) = 1;
  } else if (std::strcmp(asked, "hang") == 0) {
    for (;;) ::Sleep(INFINITE);
  } else if (std::strcmp(asked, "exit-3") == 0) {
    return 3;
  } else if (std::strcmp(asked, "pass") == 0) {
    return 0;
  }
  return 2;
}
