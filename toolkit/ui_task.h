// The one way another thread reaches a window: a task run on the window's
// thread, inside its message handling.
#pragma once

#include <windows.h>

#include <functional>

namespace toolkit {

// Queues the task for the window's thread. False when the window is gone: the
// task is dropped without running. A window that goes before a queued task
// runs drops it too.
bool PostToWindow(HWND window, std::function<void()> task);

// For the toolkit's window procedure: runs the tasks queued for the window
// when the message is the task message (true), and forgets them when the
// window is destroyed.
// Both run inside the window procedure, so they never throw.
bool RunPostedTasks(HWND window, UINT uMsg) noexcept;
void DropPostedTasks(HWND window) noexcept;

}  // namespace toolkit
