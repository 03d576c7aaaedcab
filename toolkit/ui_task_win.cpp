/*
 * Hands tasks from other threads to a window's thread through one queue per window, guarded by a
 * mutex. Each queued task has one posted message, and each message runs one task, oldest first.
 */
#include <deque>
#include <map>
#include <mutex>

#include "toolkit/ui_task.h"

namespace toolkit {

namespace {

std::mutex g_tasksMutex;
std::map<HWND, std::deque<std::function<void()>>> g_tasks;

UINT TaskMessage() {
  static const UINT message = RegisterWindowMessageA("LodestarToolkitTask");
  return message;
}

}  // namespace

bool PostToWindow(HWND window, std::function<void()> task) {
  if (!task) return false;
  UINT message = TaskMessage();
  std::lock_guard<std::mutex> lock(g_tasksMutex);
  if (!IsWindow(window)) return false;
  auto& queue = g_tasks[window];
  // Queued before posting, so that the message cannot find its task missing. The lock is still
  // held if posting fails, so the last entry is this task.
  queue.push_back(std::move(task));
  if (!PostMessageA(window, message, 0, 0)) {
    queue.pop_back();
    if (queue.empty()) g_tasks.erase(window);
    return false;
  }
  return true;
}

bool RunPostedTasks(HWND window, UINT uMsg) noexcept {
  if (uMsg != TaskMessage()) return false;
  std::function<void()> task;
  {
    std::lock_guard<std::mutex> lock(g_tasksMutex);
    auto queue = g_tasks.find(window);
    if (queue == g_tasks.end() || queue->second.empty()) return true;
    task = std::move(queue->second.front());
    queue->second.pop_front();
    if (queue->second.empty()) g_tasks.erase(queue);
  }
  // Run outside the lock, so that the task may itself call PostToWindow.
  task();
  return true;
}

void DropPostedTasks(HWND window) noexcept {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(g_tasksMutex);
    auto queue = g_tasks.find(window);
    if (queue == g_tasks.end()) return;
    dropped = std::move(queue->second);
    g_tasks.erase(queue);
  }
  // The tasks' captures are released here, outside the lock.
}

}  // namespace toolkit
