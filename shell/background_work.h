// Work on a thread of its own whose outcome reaches the main window only as a
// task posted to the window's thread. Nothing waits for such work: a window
// that closes meanwhile goes at once, and the outcome is dropped with it.
#pragma once

#include <windows.h>

#include <functional>

namespace shell {

// Runs on the work's own thread; gives the task that hands its outcome over on
// the window's thread.
using BackgroundWork = std::function<std::function<void()>()>;

// Runs work on a new thread and posts the task it gives to window. False when
// the thread cannot be created.
bool StartBackgroundWork(HWND window, BackgroundWork work);

// True while work started here has not finished.
bool IsBackgroundWorkRunning();

}  // namespace shell
