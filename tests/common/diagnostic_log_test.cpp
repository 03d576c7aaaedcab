/*
 * Exercises the diagnostic log through real files in a scratch folder. StartDiagnosticLog with a
 * folder begins a run, LogEvent adds lines, and an empty folder stops the log. That state outlives
 * a single test, so each one leaves the log stopped.
 */
#include "common/diagnostic_log.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace common {
namespace {

TEST(DiagnosticLog, OneLinePerEventWithStepSubjectAndError) {
  ScratchDir dir;
  StartDiagnosticLog(dir.path());
  LogEvent("download", "http://127.0.0.1:1/p.zip", Win32ErrorText(12029));
  LogEvent("status", "更新中，请稍后");
  LogEvent("extract", "Lodestar/a\n.lua", "zip -3");
  const std::string log = ReadFileBytes(dir.path() + kDiagnosticLogName);
  // Stopped before the checks, because a failing ASSERT leaves the test at once.
  StartDiagnosticLog("");

  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = log.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    lines.push_back(log.substr(start, end - start));
  }
  // An ASSERT, since the checks below index three lines.
  ASSERT_EQ(lines.size(), 3u) << log;
  // "YYYY-MM-DD hh:mm:ss.mmm [pid] " first.
  for (const std::string& line : lines) EXPECT_EQ(line[4], '-') << line;
  EXPECT_NE(lines[0].find("] download http://127.0.0.1:1/p.zip : win32 12029"), std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("] status 更新中，请稍后"), std::string::npos) << lines[1];
  // A name's line break cannot start a line of its own.
  EXPECT_NE(lines[2].find("] extract Lodestar/a?.lua : zip -3"), std::string::npos) << lines[2];
}

TEST(DiagnosticLog, StaysWithinItsLimitAndKeepsThePreviousRun) {
  ScratchDir dir;
  StartDiagnosticLog(dir.path());
  for (int i = 0; i < 5000; ++i) LogEvent("status", std::string(100, 'x'));
  const std::string full = ReadFileBytes(dir.path() + kDiagnosticLogName);
  EXPECT_LE(full.size(), kDiagnosticLogLimit);
  // One line here takes about 140 bytes, so a log that ends when the next line no longer fits is
  // less than 200 bytes short of its limit.
  EXPECT_GT(full.size(), kDiagnosticLogLimit - 200);

  // Starting again must move the full log aside unchanged.
  StartDiagnosticLog(dir.path());
  LogEvent("start", "next run");
  StartDiagnosticLog("");
  EXPECT_EQ(ReadFileBytes(dir.path() + kPreviousDiagnosticLogName), full);
  EXPECT_NE(ReadFileBytes(dir.path() + kDiagnosticLogName).find("start next run"),
            std::string::npos);
}

TEST(DiagnosticLog, NothingIsWrittenWhenItIsStopped) {
  ScratchDir dir;
  // A log written by mistake under its bare name would land in the current directory, so the test
  // moves into the scratch folder to look for it there.
  char previous[MAX_PATH];
  ::GetCurrentDirectoryA(MAX_PATH, previous);
  ::SetCurrentDirectoryA(dir.path().c_str());
  StartDiagnosticLog("");
  LogEvent("status", "nowhere");
  const bool written = ::GetFileAttributesA(kDiagnosticLogName) != INVALID_FILE_ATTRIBUTES;
  ::SetCurrentDirectoryA(previous);
  EXPECT_FALSE(written);
}

}  // namespace
}  // namespace common
