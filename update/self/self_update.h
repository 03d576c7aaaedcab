// The updater replacing itself with a newer build that the signed manifest
// offers: whether to take an offer, the names beside the program that the new
// and the old copy take, how long the new copy's self-test may take, and the
// steps of the swap, each of which leaves a program under the program's name
// that starts. Nothing here calls the system; self_update_win.h does.
#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>

#include "update/trust/manifest.h"

namespace update {

// The machine this build runs on, as the manifest's "Updater" names it.
#if defined(__x86_64__) || defined(_M_X64)
inline constexpr char kUpdaterMachine[] = "x86_64";
#else
inline constexpr char kUpdaterMachine[] = "i686";
#endif

// Set by a running copy in the environment of a new copy it starts, never by
// a player, who starts the program without arguments. The self-test's value
// is the version the new copy must be; the swap's is the id of the old
// process, which the new copy waits for before it takes the program's name.
inline constexpr char kSelfTestVariable[] = "LODESTAR_SELF_TEST";
inline constexpr char kFinishSwapVariable[] = "LODESTAR_FINISH_SWAP";

inline constexpr char kFreshCopySuffix[] = ".new";
inline constexpr char kPreviousCopySuffix[] = ".old";

// The program's file and the two names beside it, all built from the running
// program's own path, never from a manifest.
struct SelfUpdatePaths {
  std::string program;   // the running program
  std::string fresh;     // program + ".new": the new copy, fetched and tested
  std::string previous;  // program + ".old": the old copy, kept until the new
                         // one has shown its window
};
SelfUpdatePaths PathsBeside(const std::string& program);

// For a new copy finishing the swap: the paths of the program it replaces,
// from its own path; nothing when that does not end in ".new".
std::optional<SelfUpdatePaths> PathsOfFreshCopy(const std::string& freshCopy);

enum class OfferChoice {
  kTake,
  kUnsigned,      // no verified signature: such a manifest never replaces a program
  kNoOffer,       // no build offered for this machine
  kNotNewer,      // the offered version does not sort after the running one
  kTriedThisRun,  // this run fetched that version already, whatever came of it
};

// Whether to fetch the manifest's build for machine. tried holds the versions
// this run has fetched; a version is fetched at most once a run, so a copy
// that fails its check is not fetched again and again.
OfferChoice ChooseOffer(const Manifest& manifest, const std::string& machine,
                        const std::string& runningVersion, const std::set<std::string>& tried);
const char* OfferChoiceText(OfferChoice choice);

// Bounds of the new copy's self-test: as long as twenty starts of this
// program take (a machine that starts programs slowly, or an emulated one,
// starts both copies slowly), never shorter than the shortest nor longer than
// the longest. A good copy needs well under a second; a generous bound costs
// nothing, since the test runs unseen off the window's thread and a closing
// window ends it at once, while one too short would refuse a good copy on a
// slow machine for ever.
inline constexpr std::chrono::milliseconds kShortestSelfTestBound{300000};
inline constexpr std::chrono::milliseconds kLongestSelfTestBound{900000};
std::chrono::milliseconds SelfTestBound(std::chrono::milliseconds ownStart);

// What the new copy checks in its self-test, in order; its exit code names the
// first check that failed, 0 when all passed.
enum class SelfTestCheck : int {
  kPassed = 0,
  kVersion = 10,  // the copy is not the version that was offered
  kDlls,          // a DLL loaded on first use cannot be bound or does not answer
  kKey,           // the built-in publisher key is missing or unusable
  kSha256,        // SHA-256 gives a wrong digest
  kSkin,          // the skin cannot be written, opened or its layout read
  kWindow,        // the window cannot be made, laid out or drawn
};
// For the log: what a self-test's exit code says.
std::string SelfTestExitText(unsigned long exitCode);

// The swap, in the order it runs. Whenever it stops, also by a kill or a
// power cut in the middle of a step, the program's name holds a program that
// starts: the old copy up to kReplace, which puts the new one in its place
// with a single rename.
enum class SwapStep {
  kKeepPrevious,    // old process: ".old" made the same file as the program
  kStartFreshCopy,  // old process: ".new" started to finish the swap; then it ends
  kWaitForOld,      // new copy: waits until the old process has ended
  kReplace,         // new copy: renames itself over the program
  kDone,
};
SwapStep NextSwapStep(SwapStep step);
// The old process runs the steps up to kWaitForOld; the new copy the rest,
// since a running program can be renamed but not replaced.
bool RunsInFreshCopy(SwapStep step);
const char* SwapStepText(SwapStep step);

}  // namespace update
