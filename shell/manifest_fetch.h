// The refresh cycle's manifest fetch, off the window's thread, so that a slow
// or silent server never holds the window up. The answer reaches the main
// window's launcher only as a task posted to the window's thread
// (shell/background_work.h): a window that closes meanwhile goes at once, and
// the answer is dropped with it.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>

#include "update/trust/manifest.h"

namespace shell {

// Gives the manifest, or nothing when none could be fetched. Runs on the
// fetch's own thread.
using ManifestFetcher = std::function<std::optional<update::Manifest>()>;

// Runs fetch on a new thread and hands its answer to the main window's
// launcher (Launcher::ManifestArrived) through a task posted to window. False
// when the thread cannot be created.
bool StartManifestFetch(HWND window, ManifestFetcher fetch);

}  // namespace shell
