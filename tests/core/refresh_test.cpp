#include "core/refresh.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/core/game_folder.h"
#include "update/trust/manifest.h"
#include "update/transfer/manifest_fetch.h"
#include "tests/core/recording_view.h"
#include "tests/support/test_support.h"
#include "common/unique_handle.h"

namespace core {
namespace {

using Writes = std::vector<std::string>;

// These are bare texts, to which the tests add the name of the view method. This one appears in
// the path field, the others in the status line.
const std::string kAsk = "请设置魔兽世界安装路径";
const std::string kNotFound = "未找到魔兽世界";
const std::string kNetwork = "网络连接失败，请重试！";
const std::string kUpToDate = "当前为最新版本，点击开始运行启动游戏";

// This function hides the type's short name in this namespace, so the type has to be written
// update::Manifest.
update::Manifest Manifest(const std::string& version, const std::string& changeLog) {
  update::Manifest manifest;
  manifest.version = version;
  manifest.fileName = "Lodestar.zip";
  manifest.downloadLink = "http://127.0.0.1:1/Lodestar.zip";
  manifest.changeLog = changeLog;
  return manifest;
}

// Gives the manifests in turn, counting the calls.
class FakeFetcher {
 public:
  // Needs at least one answer: with an empty list, size() - 1 would wrap round to a huge index.
  explicit FakeFetcher(std::vector<std::optional<update::Manifest>> answers)
      : answers_(std::move(answers)) {}
  std::optional<update::Manifest> operator()() {
    // Once the answers run out the last one repeats: with two answers, three calls give the first,
    // the second and the second again.
    const std::size_t index = calls_ < answers_.size() ? calls_ : answers_.size() - 1;
    ++calls_;
    return answers_[index];
  }
  std::size_t calls() const { return calls_; }

 private:
  std::vector<std::optional<update::Manifest>> answers_;
  std::size_t calls_ = 0;
};

// Both steps of the refresh cycle with the manifest fetched in between, as
// they run when the answer comes at once.
template <typename Fetch>
void RefreshWith(LauncherState& state, LauncherView& view, const std::string& candidate,
                 Fetch&& fetch) {
  // When the first step reports kDone it has already written everything, and fetch is not called.
  if (BeginRefresh(state, view, candidate) == RefreshStep::kNeedsManifest) {
    // Stored even when empty, because FinishRefresh reads the outcome of the fetch from the state.
    state.manifest = fetch();
    FinishRefresh(state, view);
  }
}

struct Refresh {
  LauncherState state;
  RecordingView view;

  void Run(const std::string& candidate, FakeFetcher& fetcher) {
    // The state is kept while the writes are dropped, so a second Run shows what earlier folders
    // and manifests left behind.
    view.writes.clear();
    RefreshWith(state, view, candidate, [&fetcher] { return fetcher(); });
  }
};

// ---- CheckWowPath ----

TEST(CheckWowPath, FindsWowExeDirectlyBehindTheFolder) {
  GameFolder game;
  EXPECT_FALSE(CheckWowPath(game.path()));
  game.AddGame();
  EXPECT_TRUE(CheckWowPath(game.path()));
}

TEST(CheckWowPath, NeedsTheTrailingSeparator) {
  GameFolder game;
  game.AddGame();
  std::string withoutSeparator = game.path();
  // The file name is appended as it stands, so without the separator the check looks for a file
  // whose name begins with the folder's name.
  withoutSeparator.pop_back();
  EXPECT_FALSE(CheckWowPath(withoutSeparator));
}

TEST(CheckWowPath, AFolderNamedWowExeIsNoGame) {
  GameFolder game;
  // A directory of that name exists at the path, so a check for mere existence would wrongly
  // accept it.
  CreateFolders(game.path() + "Wow.exe");
  EXPECT_FALSE(CheckWowPath(game.path()));
}

TEST(CheckWowPath, FindsAGameWhileItRunsAndHoldsItsFileOpen) {
  GameFolder game;
  game.AddGame();
  // The handle stays open until the end of the test, so the check runs while the file is in use.
  UniqueFileHandle running(::CreateFileA((game.path() + "Wow.exe").c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         0, nullptr));
  ASSERT_TRUE(running);
  EXPECT_TRUE(CheckWowPath(game.path()));
}

// ---- The four outcomes ----

TEST(RefreshState, FolderWithoutTheGameClearsItAndAsksForThePath) {
  GameFolder game;
  Refresh refresh;
  // The state starts with values of an earlier folder, to show that the directory is cleared while
  // the manifest and the flag stay.
  refresh.state.gameDirectory = "C:\\Old\\";
  refresh.state.manifest = Manifest("1.0", "log");
  refresh.state.updateNeeded = true;
  FakeFetcher fetcher({Manifest("2.0", "log")});

  refresh.Run(game.path(), fetcher);

  EXPECT_EQ(refresh.view.writes,
            (Writes{"EnableLaunch false", "ShowGamePath " + kAsk, "ShowTips " + kNotFound}));
  EXPECT_EQ(refresh.state.gameDirectory, "");
  EXPECT_TRUE(refresh.state.updateNeeded);
  EXPECT_EQ(refresh.state.manifest->version, "1.0");
  // The folder is judged before any manifest is asked for, so a wrong folder costs no request.
  EXPECT_EQ(fetcher.calls(), 0u);
}

TEST(RefreshState, MissingManifestKeepsTheFolderAndReportsTheNetwork) {
  GameFolder game;
  game.AddGame();
  game.AddVersion("1.0");
  Refresh refresh;
  // Set beforehand to show that a failed fetch leaves the flag as it was.
  refresh.state.updateNeeded = true;
  FakeFetcher fetcher({std::nullopt});

  refresh.Run(game.path(), fetcher);

  // No text announces the check here; the two steps do not write one.
  EXPECT_EQ(refresh.view.writes,
            (Writes{"EnableLaunch true", "ShowGamePath " + game.path(), "ShowTips " + kNetwork}));
  EXPECT_EQ(refresh.state.gameDirectory, game.path());
  EXPECT_TRUE(refresh.state.updateNeeded);
  EXPECT_FALSE(refresh.state.manifest.has_value());
  EXPECT_EQ(fetcher.calls(), 1u);
}

TEST(RefreshState, NewerVersionOffersTheUpdate) {
  GameFolder game;
  game.AddGame();
  // The second part decides: 1 is above 0, so 2.1.0 is newer although its last part, 0, is below
  // 9.
  game.AddVersion("2.0.9");
  Refresh refresh;
  FakeFetcher fetcher({Manifest("2.1.0", "<p>新功能</p>")});

  refresh.Run(game.path(), fetcher);

  EXPECT_EQ(refresh.view.writes,
            (Writes{"EnableLaunch true", "ShowGamePath " + game.path(),
                    "ShowTips 发现新版本2.1.0，请点击运行更新插件", "ShowChangeLog <p>新功能</p>",
                    "ShowVersion 当前版本：2.0.9"}));
  EXPECT_EQ(refresh.state.gameDirectory, game.path());
  EXPECT_TRUE(refresh.state.updateNeeded);
}

TEST(RefreshState, HugeChangeLogIsCutAtAWholeCharacter) {
  GameFolder game;
  game.AddGame();
  game.AddVersion("2.1.0");
  // The characters take two bytes each. With no lead the 65536-byte limit falls between two of
  // them; with a one-byte lead it would split one, so the cut has to come a byte earlier.
  for (const std::string& lead : {std::string(), std::string("a")}) {
    std::string log = lead;
    while (log.size() < 1024 * 1024) log += "更新";
    Refresh refresh;
    FakeFetcher fetcher({Manifest("2.1.0", log)});
    refresh.Run(game.path(), fetcher);
    // Entry 4 is the change log: the button, path, status and progress come first, as the versions
    // are equal. at() throws if there are fewer writes.
    const std::string shown =
        refresh.view.writes.at(4).substr(std::string("ShowChangeLog ").size());
    // With the lead, 1 + 2 * 32767 gives 65535 bytes.
    EXPECT_EQ(shown.size(), lead.empty() ? 64u * 1024 : 64u * 1024 - 1);
    // The cut may remove text from the end but must not alter what is left.
    EXPECT_EQ(shown, log.substr(0, shown.size()));
    // The last character whole: 新 after pairs, 更 after the odd lead byte.
    EXPECT_EQ(shown.substr(shown.size() - 2), lead.empty() ? "\xD0\xC2" : "\xB8\xFC");
  }
}

TEST(RefreshState, SameVersionIsUpToDateWithAFullProgressBar) {
  GameFolder game;
  game.AddGame();
  game.AddVersion("2.1.0");
  Refresh refresh;
  // Starts true, so the test fails unless the run itself clears the flag.
  refresh.state.updateNeeded = true;
  FakeFetcher fetcher({Manifest("2.1.0", "log")});

  refresh.Run(game.path(), fetcher);

  EXPECT_EQ(refresh.view.writes,
            (Writes{"EnableLaunch true", "ShowGamePath " + game.path(), "ShowTips " + kUpToDate,
                    "SetProgress 100 of 100", "ShowChangeLog log", "ShowVersion 当前版本：2.1.0"}));
  EXPECT_FALSE(refresh.state.updateNeeded);
}

TEST(RefreshState, NoAddonShowsNotInstalledAndOffersTheUpdate) {
  GameFolder game;
  game.AddGame();
  Refresh refresh;
  FakeFetcher fetcher({Manifest("1.0.0", "log")});

  refresh.Run(game.path(), fetcher);

  ASSERT_FALSE(refresh.view.writes.empty());
  EXPECT_EQ(refresh.view.writes.back(), "ShowVersion 当前版本：未安装");
  // Entry 2 is the status line, after the button and the path.
  EXPECT_EQ(refresh.view.writes[2], "ShowTips 发现新版本1.0.0，请点击运行更新插件");
  EXPECT_TRUE(refresh.state.updateNeeded);
}

TEST(RefreshState, EmptyVersionLineShowsNothingBehindTheLabel) {
  GameFolder game;
  game.AddGame();
  // The version line exists but is empty, which is told apart from a missing addon: the label
  // stands alone instead of saying that nothing is installed.
  game.AddToc("## Version: \r\n");
  Refresh refresh;
  FakeFetcher fetcher({Manifest("1", "log")});

  refresh.Run(game.path(), fetcher);

  ASSERT_FALSE(refresh.view.writes.empty());
  EXPECT_EQ(refresh.view.writes.back(), "ShowVersion 当前版本：");
  // An empty installed version counts as older than the offered "1".
  EXPECT_TRUE(refresh.state.updateNeeded);
}

TEST(RefreshState, ManifestWithoutVersionOrChangeLogIsUpToDateAndEmptiesTheLog) {
  GameFolder game;
  game.AddGame();
  game.AddVersion("1.0");
  Refresh refresh;
  // The file name alone makes this a manifest. Its missing version offers no update, and its
  // missing change log is still written, as empty text, which clears an older log from the window.
  FakeFetcher fetcher({update::ParseManifest(R"({"FileName": "Lodestar.zip"})")});

  refresh.Run(game.path(), fetcher);

  EXPECT_EQ(refresh.view.writes,
            (Writes{"EnableLaunch true", "ShowGamePath " + game.path(), "ShowTips " + kUpToDate,
                    "SetProgress 100 of 100", "ShowChangeLog ", "ShowVersion 当前版本：1.0"}));
  EXPECT_FALSE(refresh.state.updateNeeded);
}

TEST(RefreshState, EmptyManifestObjectCountsAsNoManifest) {
  GameFolder game;
  game.AddGame();
  Refresh refresh;
  // An object without fields ends in the same network message as a failed fetch.
  FakeFetcher fetcher({update::ParseManifest("{}")});

  refresh.Run(game.path(), fetcher);

  ASSERT_FALSE(refresh.view.writes.empty());
  EXPECT_EQ(refresh.view.writes.back(), "ShowTips " + kNetwork);
  // The flag keeps its initial false even though no addon is installed, because without a manifest
  // nothing is compared.
  EXPECT_FALSE(refresh.state.updateNeeded);
}

TEST(RefreshState, ANumberVersionIsComparedAsItsText) {
  GameFolder game;
  game.AddGame();
  game.AddVersion("1");
  Refresh refresh;
  // The JSON holds the number 2, not a string; it is compared and shown as "2".
  FakeFetcher fetcher({update::ParseManifest(R"({"Version": 2, "ChangeLog": "log"})")});

  refresh.Run(game.path(), fetcher);

  ASSERT_GE(refresh.view.writes.size(), 3u);
  EXPECT_EQ(refresh.view.writes[2], "ShowTips 发现新版本2，请点击运行更新插件");
}

// ---- The two steps ----

TEST(BeginRefresh, WithoutAManifestStopsOnceTheFolderIsShown) {
  GameFolder game;
  game.AddGame();
  game.AddVersion("1.0");
  LauncherState state;
  state.updateNeeded = true;
  RecordingView view;

  EXPECT_EQ(BeginRefresh(state, view, game.path()), RefreshStep::kNeedsManifest);
  EXPECT_EQ(view.writes, (Writes{"EnableLaunch true", "ShowGamePath " + game.path()}));
  EXPECT_EQ(state.gameDirectory, game.path());
  // The old flag stands until there is a manifest to compare with.
  EXPECT_TRUE(state.updateNeeded);

  state.manifest = Manifest("1.0", "log");
  // With a manifest in the state the first step runs through to the end. The view was not cleared,
  // so the last entry is the one that counts.
  EXPECT_EQ(BeginRefresh(state, view, game.path()), RefreshStep::kDone);
  EXPECT_EQ(view.writes.back(), "ShowVersion 当前版本：1.0");
  EXPECT_FALSE(state.updateNeeded);
}

TEST(BeginRefresh, TheJournalOfAnUpdateRunningThereIsNoInstallToPutBack) {
  GameFolder game;
  game.AddGame();
  game.AddVersion("1.0");
  ASSERT_TRUE(WriteFileBytes(game.path() + "Interface\\AddOns\\Lodestar.journal",
                             "Lodestar install journal 2\npackage Lodestar.zip\n"));
  LauncherState state;
  state.manifest = Manifest("2.0", "log");
  RecordingView view;

  EXPECT_EQ(BeginRefresh(state, view, game.path(), true), RefreshStep::kDone);
  EXPECT_EQ(view.writes.front(), "EnableLaunch true");
  EXPECT_EQ(view.writes.back(), "ShowVersion 当前版本：1.0");

  // Left by no running update, it is an interrupted one.
  view.writes.clear();
  EXPECT_EQ(BeginRefresh(state, view, game.path()), RefreshStep::kNeedsRecovery);
  EXPECT_EQ(view.writes.front(), "EnableLaunch false");
}

TEST(BeginRefresh, AFolderWithoutTheGameIsDoneWithoutAManifest) {
  GameFolder game;
  LauncherState state;
  RecordingView view;
  EXPECT_EQ(BeginRefresh(state, view, game.path()), RefreshStep::kDone);
  EXPECT_EQ(view.writes.back(), "ShowTips " + kNotFound);
}

// ---- Version rows as the window shows them ----

struct RowCase {
  std::string installed;
  std::string offered;
  // The expected flag, true when the offered version must be seen as newer.
  bool update;
};

// Empty because it just ties the row type to the TEST_P below.
class RefreshVersionRowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(RefreshVersionRowTest, SetsTheFlagAndTheStatusLine) {
  const RowCase& c = GetParam();
  GameFolder game;
  game.AddGame();
  game.AddVersion(c.installed);
  Refresh refresh;
  // Starts as the opposite of the expected value, so a run that leaves the flag untouched fails in
  // each row.
  refresh.state.updateNeeded = !c.update;
  FakeFetcher fetcher({Manifest(c.offered, "log")});

  refresh.Run(game.path(), fetcher);

  EXPECT_EQ(refresh.state.updateNeeded, c.update);
  ASSERT_GE(refresh.view.writes.size(), 3u);
  EXPECT_EQ(refresh.view.writes[2], c.update
                                        ? "ShowTips 发现新版本" + c.offered + "，请点击运行更新插件"
                                        : "ShowTips " + kUpToDate);
}

// The rows show that parts are compared as numbers: 1.10 is above 1.9, though as text it would
// sort below. An additional part makes a version newer, and a trailing space makes no difference.
INSTANTIATE_TEST_SUITE_P(Rows, RefreshVersionRowTest,
                         ::testing::Values(RowCase{"1.9", "1.10", true},
                                           RowCase{"1.10", "1.9", false},
                                           RowCase{"1.2", "1.2.1", true},
                                           RowCase{"2.0", "1.5", false},
                                           RowCase{"1.2.3 ", "1.2.3", false}));

// ---- The manifest is fetched until it arrives, then never again ----

TEST(RefreshState, FetchesUntilAManifestArrivesThenKeepsIt) {
  GameFolder first;
  first.AddGame();
  first.AddVersion("1.0");
  GameFolder second;
  second.AddGame();
  second.AddVersion("3.0");
  Refresh refresh;
  // The last answer is a trap: if it were ever fetched, 9.0 would offer an update for the second
  // folder, which holds 3.0.
  FakeFetcher fetcher({std::nullopt, std::nullopt, Manifest("2.0", "log"), Manifest("9.0", "")});

  refresh.Run(first.path(), fetcher);
  refresh.Run(first.path(), fetcher);
  // Two empty answers cost two calls, so a failure is not remembered in place of a manifest.
  EXPECT_EQ(fetcher.calls(), 2u);
  EXPECT_EQ(refresh.view.writes.back(), "ShowTips " + kNetwork);

  refresh.Run(first.path(), fetcher);
  EXPECT_EQ(fetcher.calls(), 3u);
  EXPECT_TRUE(refresh.state.updateNeeded);

  refresh.Run(second.path(), fetcher);
  EXPECT_EQ(fetcher.calls(), 3u);
  // The second folder is compared with the 2.0 already held, and 3.0 needs no update.
  EXPECT_FALSE(refresh.state.updateNeeded);
  EXPECT_EQ(refresh.view.writes.back(), "ShowVersion 当前版本：3.0");
  EXPECT_EQ(refresh.state.gameDirectory, second.path());
}

TEST(RefreshState, AsksTheServerOnceAManifestHasArrived) {
  // A folder of its own, so that no manifest of an earlier run is found there.
  const std::string folder = "refresh-once-" + std::to_string(::GetCurrentProcessId()) + "-" +
                             std::to_string(::GetTickCount());
  const std::string path = "/" + folder + "/version.txt";
  const std::string url = TestServerUrl() + path;
  GameFolder game;
  game.AddGame();
  game.AddVersion("1.0");
  Refresh refresh;
  // Makes a real request to the test server each time it is called, which is what CountRequests
  // measures.
  auto fetch = [&url] { return update::FetchManifestFrom(url); };

  // Nothing is served at the path yet, so the fetch brings no manifest and the network message is
  // shown.
  RefreshWith(refresh.state, refresh.view, game.path(), fetch);
  EXPECT_EQ(refresh.view.writes.back(), "ShowTips " + kNetwork);
  EXPECT_EQ(CountRequests(path), 1);

  // Publishing the file between the runs lets the same address fail first and succeed next.
  ServeFile(folder + "/version.txt",
            R"({"Version": "1.1", "FileName": "a.zip", "DownloadLink": "x", "ChangeLog": "c"})");
  refresh.view.writes.clear();
  RefreshWith(refresh.state, refresh.view, game.path(), fetch);
  EXPECT_EQ(refresh.view.writes.back(), "ShowVersion 当前版本：1.0");
  EXPECT_TRUE(refresh.state.updateNeeded);
  EXPECT_EQ(CountRequests(path), 2);

  RefreshWith(refresh.state, refresh.view, game.path(), fetch);
  RefreshWith(refresh.state, refresh.view, game.path(), fetch);
  // The two further refreshes use the manifest in the state, so the count stays at 2.
  EXPECT_EQ(CountRequests(path), 2);
}

// ---- Game folders with Chinese names ----

TEST(RefreshState, WorksInAFolderWithAChineseName) {
  GameFolder game("魔兽世界 怀旧服\\");
  game.AddGame();
  game.AddVersion("1.0");
  Refresh refresh;
  FakeFetcher fetcher({Manifest("1.1", "log")});

  refresh.Run(game.path(), fetcher);

  EXPECT_EQ(refresh.view.writes, (Writes{"EnableLaunch true", "ShowGamePath " + game.path(),
                                         "ShowTips 发现新版本1.1，请点击运行更新插件",
                                         "ShowChangeLog log", "ShowVersion 当前版本：1.0"}));
  // The folder name must appear as two-byte characters, the form in which the path goes through
  // the ANSI file functions; UTF-8 would give other bytes.
  EXPECT_NE(game.path().find("\xC4\xA7\xCA\xDE\xCA\xC0\xBD\xE7"), std::string::npos);
  EXPECT_EQ(refresh.state.gameDirectory, game.path());
}

TEST(RefreshState, AfterAGoodFolderABadOneLeavesTheVersionAndLogAlone) {
  GameFolder good;
  good.AddGame();
  good.AddVersion("1.0");
  GameFolder bad;
  Refresh refresh;
  FakeFetcher fetcher({Manifest("1.0", "log")});
  refresh.Run(good.path(), fetcher);

  refresh.Run(bad.path(), fetcher);

  // Run emptied the list, so these are the writes for the bad folder alone. With no version or
  // change log among them, the window keeps the earlier ones.
  EXPECT_EQ(refresh.view.writes,
            (Writes{"EnableLaunch false", "ShowGamePath " + kAsk, "ShowTips " + kNotFound}));
  EXPECT_EQ(refresh.state.gameDirectory, "");
  EXPECT_TRUE(refresh.state.manifest.has_value());
}

}  // namespace
}  // namespace core
