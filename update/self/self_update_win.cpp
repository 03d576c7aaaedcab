#include "update/self/self_update_win.h"

#include <windows.h>

#include <cctype>
#include <cstring>
#include <cstdlib>
#include <vector>

#include "common/diagnostic_log.h"
#include "common/files.h"
#include "common/unique_handle.h"
#include "update/transfer/download.h"
#include "update/transfer/mirrors.h"
#include "update/trust/sha256.h"
#include "update/trust/sha256_while_written.h"

namespace update {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kWaitSlice{50};
constexpr milliseconds kReplacePause{200};
// How long an ended self-test's process may take to go, so that its file can
// be deleted.
constexpr DWORD kEndedProcessGoneMs = 10000;
constexpr char kStep[] = "self-update";

void Log(const std::string& subject, const std::string& what) {
  common::LogEvent(kStep, subject, what);
}

std::string LastErrorText() { return common::Win32ErrorText(::GetLastError()); }

bool SameVariableName(const std::string& entry, const std::string& name) {
  if (entry.size() <= name.size() || entry[name.size()] != '=') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(entry[i])) !=
        std::toupper(static_cast<unsigned char>(name[i]))) {
      return false;
    }
  }
  return true;
}

// This process's environment with name set to value, and neither of the
// self-update's variables otherwise: a block for CreateProcess.
std::string EnvironmentWith(const char* name, const std::string& value) {
  std::string block;
  if (char* strings = ::GetEnvironmentStringsA()) {
    for (const char* entry = strings; *entry != '\0'; entry += std::strlen(entry) + 1) {
      const std::string text = entry;
      if (SameVariableName(text, kSelfTestVariable) ||
          SameVariableName(text, kFinishSwapVariable)) {
        continue;
      }
      block += text;
      block += '\0';
    }
    ::FreeEnvironmentStringsA(strings);
  }
  block += std::string(name) + "=" + value;
  block += '\0';
  block += '\0';
  return block;
}

struct StartedProcess {
  UniqueKernelHandle process;
  UniqueKernelHandle thread;
};

// Starts program with name=value in its environment, without arguments, as a
// player starts it, and without a window shown or the busy cursor.
std::optional<StartedProcess> StartCopy(const std::string& program, const char* name,
                                        const std::string& value) {
  std::string environment = EnvironmentWith(name, value);
  std::string commandLine = "\"" + program + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_FORCEOFFFEEDBACK;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION started = {};
  // A copy that crashes ends without the system's crash dialog in front of
  // the player: a new process takes its error mode from the one starting it.
  const UINT errorMode = ::GetErrorMode();
  ::SetErrorMode(errorMode | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  const BOOL created = ::CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr,
                                        FALSE, 0, environment.data(), nullptr, &startup, &started);
  const DWORD error = ::GetLastError();
  ::SetErrorMode(errorMode);
  ::SetLastError(error);
  if (!created) return std::nullopt;
  return StartedProcess{UniqueKernelHandle(started.hProcess), UniqueKernelHandle(started.hThread)};
}

milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// Writes the file's bytes through to the disk, so that a power cut after the
// swap cannot leave the program's name on a file whose data never got there.
bool FlushToDisk(const std::string& path) {
  const UniqueFileHandle file(::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file && ::FlushFileBuffers(file.get());
}

bool KeepPrevious(const SelfUpdatePaths& paths) {
  common::ForceDeleteFile(paths.previous);
  // A second name for the same file costs nothing; where the file system has
  // none (FAT), a copy.
  if (::CreateHardLinkA(paths.previous.c_str(), paths.program.c_str(), nullptr)) return true;
  if (::CopyFileA(paths.program.c_str(), paths.previous.c_str(), FALSE)) return true;
  Log(paths.previous, "the old copy cannot be kept: " + LastErrorText());
  return false;
}

bool StartFreshCopy(const SelfUpdatePaths& paths) {
  if (StartCopy(paths.fresh, kFinishSwapVariable, std::to_string(::GetCurrentProcessId()))) {
    return true;
  }
  Log(paths.fresh, "the new copy does not start: " + LastErrorText());
  return false;
}

bool WaitForOld(unsigned long oldProcessId) {
  const UniqueKernelHandle old(::OpenProcess(SYNCHRONIZE, FALSE, oldProcessId));
  // Already gone.
  if (!old) return true;
  if (::WaitForSingleObject(old.get(), static_cast<DWORD>(kOldProcessEndBound.count())) ==
      WAIT_OBJECT_0) {
    return true;
  }
  Log(std::to_string(oldProcessId), "the old process did not end in time");
  return false;
}

bool Replace(const SelfUpdatePaths& paths) {
  const Clock::time_point start = Clock::now();
  for (;;) {
    // A read-only program could not be replaced.
    ::SetFileAttributesA(paths.program.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (::MoveFileExA(paths.fresh.c_str(), paths.program.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    const std::string error = LastErrorText();
    if (Since(start) >= kReplaceBound) {
      Log(paths.program, "the new copy cannot take its place: " + error);
      return false;
    }
    ::Sleep(static_cast<DWORD>(kReplacePause.count()));
  }
}

}  // namespace

std::optional<std::string> RunningProgramPath() {
  char path[MAX_PATH + 1] = {};
  const DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::nullopt;
  return std::string(path, length);
}

std::optional<std::string> EnvironmentValue(const char* name) {
  // Set at all decides: a copy asked for its self-test must never start as a
  // player's start would, whatever the value.
  std::string value(64, '\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length =
        ::GetEnvironmentVariableA(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);
  }
}

milliseconds TimeSinceProcessStart() {
  FILETIME creation, exit, kernel, user, now;
  if (!::GetProcessTimes(::GetCurrentProcess(), &creation, &exit, &kernel, &user)) {
    return milliseconds(0);
  }
  ::GetSystemTimeAsFileTime(&now);
  const auto ticks = [](const FILETIME& time) {
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  // FILETIME counts 100 ns.
  return ticks(now) > ticks(creation) ? milliseconds((ticks(now) - ticks(creation)) / 10000)
                                      : milliseconds(0);
}

bool RemoveSelfUpdateLeftovers(const SelfUpdatePaths& paths) {
  if (::GetFileAttributesA(paths.previous.c_str()) != INVALID_FILE_ATTRIBUTES) {
    if (!common::ForceDeleteFile(paths.previous)) {
      Log(paths.previous, "the old copy cannot be deleted: " + LastErrorText());
    }
  }
  if (::GetFileAttributesA(paths.fresh.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
  if (common::ForceDeleteFile(paths.fresh)) return true;
  Log(paths.fresh, "a new copy left by an earlier run cannot be deleted (" + LastErrorText() +
                       "): no self-update in this run");
  return false;
}

SelfTestOutcome SelfTestCopy(const std::string& program, const std::string& version,
                             milliseconds bound, const std::atomic<bool>& cancel) {
  const Clock::time_point start = Clock::now();
  SelfTestOutcome outcome;
  const std::optional<StartedProcess> copy = StartCopy(program, kSelfTestVariable, version);
  if (!copy) {
    outcome.what = "it does not start: " + LastErrorText();
    outcome.took = Since(start);
    return outcome;
  }
  DWORD waited = WAIT_TIMEOUT;
  while (!cancel.load() && Since(start) < bound) {
    waited = ::WaitForSingleObject(copy->process.get(), static_cast<DWORD>(kWaitSlice.count()));
    if (waited != WAIT_TIMEOUT) break;
  }
  outcome.took = Since(start);
  if (waited != WAIT_OBJECT_0) {
    ::TerminateProcess(copy->process.get(), 1);
    ::WaitForSingleObject(copy->process.get(), kEndedProcessGoneMs);
    outcome.what = cancel.load() ? "stopped: the window closed"
                                 : "no answer within " + std::to_string(bound.count()) + " ms";
    return outcome;
  }
  DWORD exitCode = 1;
  ::GetExitCodeProcess(copy->process.get(), &exitCode);
  outcome.passed = exitCode == 0;
  outcome.what = SelfTestExitText(exitCode);
  return outcome;
}

bool PrepareFreshCopy(const UpdaterOffer& offer, const SelfUpdatePaths& paths,
                      const RetryPolicy& retry, milliseconds selfTestBound,
                      const std::atomic<bool>& cancel) {
  {
    // Made before a byte is fetched: a folder only administrators may change
    // refuses it here.
    const UniqueFileHandle probe = common::CreateEmptyFile(paths.fresh);
    if (!probe) {
      Log(paths.fresh,
          "the program's folder cannot be written (" + LastErrorText() + "): nothing fetched");
      return false;
    }
  }
  const auto fail = [&](const std::string& why) {
    common::ForceDeleteFile(paths.fresh);
    Log(paths.fresh, offer.version + ": " + why + "; the program stays as it is");
    return false;
  };
  Sha256WhileWritten hashed;
  DownloadOptions options;
  options.retry = retry;
  options.digestChecked = true;
  options.sha256 = &hashed;
  options.length = offer.size;
  options.longest = kLongestUpdater;
  options.noted = [](const AttemptNote& note) {
    if (note.result != AttemptResult::kDone) Log(note.address, DescribeAttempt(note));
  };
  PackageAddresses addresses = PackageAddressesOf(offer);
  for (const auto& [mirror, why] : addresses.ignored) Log(mirror, "mirror not used: " + why);
  if (addresses.addresses.size() > 1) {
    options.mirrors.assign(addresses.addresses.begin() + 1, addresses.addresses.end());
    options.expectedSha256 = offer.sha256;
  }
  switch (HttpDownloadToFile(offer.downloadLink, paths.fresh, options, cancel)) {
    case DownloadResult::kComplete:
      break;
    case DownloadResult::kCancelled:
      return fail("fetch stopped, the window closed");
    case DownloadResult::kFailed:
      return fail("fetch failed");
  }
  if (!SameSha256Hex(hashed.Digest(), offer.sha256)) {
    return fail("SHA256 " + hashed.Digest() + " is not the manifest's");
  }
  if (!FlushToDisk(paths.fresh)) return fail("cannot be written to the disk: " + LastErrorText());
  const SelfTestOutcome test = SelfTestCopy(paths.fresh, offer.version, selfTestBound, cancel);
  if (!test.passed) {
    return fail("self-test failed after " + std::to_string(test.took.count()) +
                " ms: " + test.what);
  }
  Log(paths.fresh, offer.version + ": passed its self-test in " +
                       std::to_string(test.took.count()) +
                       " ms; it takes the program's place when the window closes");
  return true;
}

bool RunSwapStep(SwapStep step, const SelfUpdatePaths& paths, unsigned long oldProcessId) {
  switch (step) {
    case SwapStep::kKeepPrevious:
      return KeepPrevious(paths);
    case SwapStep::kStartFreshCopy:
      return StartFreshCopy(paths);
    case SwapStep::kWaitForOld:
      return WaitForOld(oldProcessId);
    case SwapStep::kReplace:
      return Replace(paths);
    case SwapStep::kDone:
      break;
  }
  return true;
}

bool StartSwap(const SelfUpdatePaths& paths) {
  const unsigned long self = ::GetCurrentProcessId();
  for (SwapStep step = SwapStep::kKeepPrevious; !RunsInFreshCopy(step); step = NextSwapStep(step)) {
    if (!RunSwapStep(step, paths, self)) return false;
  }
  Log(paths.program, "the new copy finishes the swap once this process has ended");
  return true;
}

int FinishSwap(const std::string& oldProcessId) {
  const std::optional<std::string> self = RunningProgramPath();
  const std::optional<SelfUpdatePaths> paths = self ? PathsOfFreshCopy(*self) : std::nullopt;
  char* end = nullptr;
  const unsigned long old = std::strtoul(oldProcessId.c_str(), &end, 10);
  if (!paths || end == oldProcessId.c_str() || *end != '\0') {
    Log(self.value_or("?"), "not a new copy beside a program: the swap is not finished");
    return 1;
  }
  for (SwapStep step = SwapStep::kWaitForOld; step != SwapStep::kDone; step = NextSwapStep(step)) {
    if (!RunSwapStep(step, *paths, old)) return 1;
  }
  Log(paths->program, "the new copy took the program's place");
  return 0;
}

}  // namespace update
