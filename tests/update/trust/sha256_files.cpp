// Prints the SHA-256 of each file named on the command line, one per line, for
// the check against Python's hashlib.
#include <cstdio>

#include "update/trust/sha256.h"

using namespace update;

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const auto digest = Sha256HexOfFile(argv[i]);
    std::printf("%s\n", digest ? digest->c_str() : "unreadable");
  }
  return 0;
}
