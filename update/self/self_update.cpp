#include "update/self/self_update.h"

#include <algorithm>
#include <cstdio>

#include "common/version_order.h"

namespace update {

SelfUpdatePaths PathsBeside(const std::string& program) {
  return {program, program + kFreshCopySuffix, program + kPreviousCopySuffix};
}

std::optional<SelfUpdatePaths> PathsOfFreshCopy(const std::string& freshCopy) {
  const std::string suffix = kFreshCopySuffix;
  if (freshCopy.size() <= suffix.size() ||
      freshCopy.compare(freshCopy.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return std::nullopt;
  }
  return PathsBeside(freshCopy.substr(0, freshCopy.size() - suffix.size()));
}

OfferChoice ChooseOffer(const Manifest& manifest, const std::string& machine,
                        const std::string& runningVersion, const std::set<std::string>& tried) {
  if (!manifest.signatureVerified) return OfferChoice::kUnsigned;
  const auto offer = manifest.updater.find(machine);
  if (offer == manifest.updater.end()) return OfferChoice::kNoOffer;
  if (!common::IsNewerVersion(runningVersion, offer->second.version)) return OfferChoice::kNotNewer;
  if (tried.count(offer->second.version) != 0) return OfferChoice::kTriedThisRun;
  return OfferChoice::kTake;
}

const char* OfferChoiceText(OfferChoice choice) {
  switch (choice) {
    case OfferChoice::kTake:
      return "fetching it";
    case OfferChoice::kUnsigned:
      return "the manifest is not signed: it never replaces the program";
    case OfferChoice::kNoOffer:
      return "no build offered for this machine";
    case OfferChoice::kNotNewer:
      return "the offered build is not newer than this one";
    case OfferChoice::kTriedThisRun:
      return "that build was fetched once already in this run";
  }
  return "";
}

std::chrono::milliseconds SelfTestBound(std::chrono::milliseconds ownStart) {
  return std::clamp(ownStart * 20, kShortestSelfTestBound, kLongestSelfTestBound);
}

std::string SelfTestExitText(unsigned long exitCode) {
  switch (static_cast<SelfTestCheck>(exitCode)) {
    case SelfTestCheck::kPassed:
      return "passed";
    case SelfTestCheck::kVersion:
      return "it is not the version offered";
    case SelfTestCheck::kDlls:
      return "a DLL it loads on first use does not answer";
    case SelfTestCheck::kKey:
      return "its built-in publisher key is unusable";
    case SelfTestCheck::kSha256:
      return "its SHA-256 gives a wrong digest";
    case SelfTestCheck::kSkin:
      return "its skin cannot be read";
    case SelfTestCheck::kWindow:
      return "its window cannot be laid out";
  }
  char text[32];
  std::snprintf(text, sizeof text, "exit code 0x%08lX", exitCode);
  return text;
}

SwapStep NextSwapStep(SwapStep step) {
  switch (step) {
    case SwapStep::kKeepPrevious:
      return SwapStep::kStartFreshCopy;
    case SwapStep::kStartFreshCopy:
      return SwapStep::kWaitForOld;
    case SwapStep::kWaitForOld:
      return SwapStep::kReplace;
    case SwapStep::kReplace:
    case SwapStep::kDone:
      break;
  }
  return SwapStep::kDone;
}

bool RunsInFreshCopy(SwapStep step) {
  return step == SwapStep::kWaitForOld || step == SwapStep::kReplace;
}

const char* SwapStepText(SwapStep step) {
  switch (step) {
    case SwapStep::kKeepPrevious:
      return "keeping the old copy";
    case SwapStep::kStartFreshCopy:
      return "starting the new copy to finish the swap";
    case SwapStep::kWaitForOld:
      return "waiting for the old process to end";
    case SwapStep::kReplace:
      return "putting the new copy in the program's place";
    case SwapStep::kDone:
      return "done";
  }
  return "";
}

}  // namespace update
