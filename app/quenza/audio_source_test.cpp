/*
 * Runs the asset cache against a real temporary folder tree and checks the messages that sources
 * build from it. The fixture points the cache at a folder of its own and serves one small asset
 * from memory. Each test starts an operation, runs a manual event loop until it is idle and then
 * reads the future. The tests cover folder modes, refusal of unsuitable folders, reuse and refresh
 * of the copy, and the life of a source's link to its player.
 */
#include "quenza/audio_source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/recorder.h"
#include "quenza/audio_player.h"

namespace yosk::quenza {
namespace {

class AssetCacheTest : public ::testing::Test {
 protected:
  AssetCacheTest() {
    // The random name keeps runs at the same time out of each other's folders.
    dir = std::filesystem::temp_directory_path() / ("quenza-test-" + randomUuid());
    std::filesystem::create_directories(dir / "tmp");
    std::filesystem::create_directories(dir / "cache");
    setenv("TMPDIR", (dir / "tmp").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    cacheFolder = dir / "cache" / "yosk-zuv" / "quenza_cache" / "assets";
    // The reader looks at `asset` on each call, so a test changes the app's asset by editing that
    // vector.
    setAssetReader([this](const std::string& path) {
      if (path != "assets/diagnostics/decoder-smoke.wav") throw std::runtime_error("no such asset");
      return asset;
    });
  }
  ~AssetCacheTest() override {
    unsetenv("TMPDIR");
    unsetenv("XDG_CACHE_HOME");
    std::filesystem::remove_all(dir);
  }
  // Does not follow links, and a failed lstat leaves the mode zero, so a missing path is not taken
  // for a folder.
  static struct stat statOf(const std::filesystem::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st;
  }
  // An equal inode number shows that the copy was left in place, which equal contents alone would
  // not.
  static ino_t inode(const std::filesystem::path& p) { return statOf(p).st_ino; }

  std::filesystem::path dir;
  std::filesystem::path cacheFolder;
  // The cache only compares bytes, so this need not be a playable sound.
  std::vector<std::uint8_t> asset{'R', 'I', 'F', 'F', 1, 2, 3};
};

TEST_F(AssetCacheTest, KeptInFoldersOfThisUserOnly) {
  async::ManualEventLoop loop;
  auto f = cachedAssetFile("assets/diagnostics/decoder-smoke.wav");
  loop.runUntilIdle();
  ASSERT_FALSE(f.hasError()) << async::testing::UncaughtTrap::message(f.errorPtr());
  // "assets" comes twice: the cache folder ends in it and the asset path begins with it.
  EXPECT_EQ(f.get(), cacheFolder / "assets" / "diagnostics" / "decoder-smoke.wav");
  for (const auto& folder : {dir / "cache" / "yosk-zuv", cacheFolder.parent_path(), cacheFolder,
                             cacheFolder / "assets", cacheFolder / "assets" / "diagnostics"}) {
    SCOPED_TRACE(folder.string());
    EXPECT_TRUE(S_ISDIR(statOf(folder).st_mode));
    EXPECT_EQ(statOf(folder).st_mode & 0777, 0700u);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));  // nothing in the shared temporary folder
}

// Each case spoils one folder in an otherwise private chain, so the refusal can only come from
// that folder.
TEST_F(AssetCacheTest, RefusesAFolderAnotherUserCouldChange) {
  const auto app = dir / "cache" / "yosk-zuv";
  // Every folder from the app's cache folder down to `folder`, private.
  auto privateUpTo = [&](const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    // Climbs by comparing path lengths and stops at "cache", which keeps its mode. For the asset
    // folder it sets "assets", "quenza_cache" and "yosk-zuv".
    for (auto f = folder; f.string().size() > (dir / "cache").string().size(); f = f.parent_path())
      ::chmod(f.c_str(), 0700);
  };
  struct Case { std::string name; std::function<void()> arrange; };
  std::vector<Case> cases = {
      {"app folder open to the group", [&] { privateUpTo(app); ::chmod(app.c_str(), 0750); }},
      {"asset folder open to others", [&] { privateUpTo(cacheFolder); ::chmod(cacheFolder.c_str(), 0703); }},
      {"a link in place of a folder", [&] {
         privateUpTo(app);
         // The link's target is private itself, so the link is the only ground for refusal.
         privateUpTo(dir / "cache" / "elsewhere");
         std::filesystem::create_directory_symlink(dir / "cache" / "elsewhere", app / "quenza_cache");
       }},
  };
  // Giving a folder to another user takes root rights, so the case is added only then.
  if (::geteuid() == 0)
    cases.push_back({"another user's folder", [&] {
                       privateUpTo(cacheFolder);
                       ASSERT_EQ(::chown(cacheFolder.c_str(), 65534, 65534), 0);
                     }});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the modes, links and owners that the previous case left.
    std::filesystem::remove_all(dir / "cache");
    std::filesystem::create_directories(dir / "cache");
    c.arrange();
    async::ManualEventLoop loop;
    auto f = cachedAssetFile("assets/diagnostics/decoder-smoke.wav");
    loop.runUntilIdle();
    EXPECT_TRUE(f.hasError());
    EXPECT_FALSE(std::filesystem::exists(cacheFolder / "assets" / "diagnostics" / "decoder-smoke.wav"));
    // Shows that nothing was created through the link; in the other cases this folder does not
    // exist.
    EXPECT_FALSE(std::filesystem::exists(dir / "cache" / "elsewhere" / "assets"));
  }
}

TEST_F(AssetCacheTest, CopiedOnceRefreshedWhenItDiffersOrIsGone) {
  async::ManualEventLoop loop;
  // get() throws the stored error, which lets EXPECT_THROW below see failures of the asynchronous
  // call.
  auto cached = [&](const std::string& path) {
    auto f = cachedAssetFile(path);
    loop.runUntilIdle();
    return f.get();
  };
  auto file = cached("assets/diagnostics/decoder-smoke.wav");
  EXPECT_EQ(file, cacheFolder / "assets" / "diagnostics" / "decoder-smoke.wav");
  auto first = inode(file);
  EXPECT_EQ(inode(cached("assets/diagnostics/decoder-smoke.wav")), first);  // reused
  // Seven bytes become eight, so the cached copy no longer equals the asset.
  asset.push_back(4);  // a new version of the app's asset
  auto refreshed = cached("assets/diagnostics/decoder-smoke.wav");
  std::ifstream in(refreshed, std::ios::binary);
  EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), asset);
  std::filesystem::remove(refreshed);
  EXPECT_TRUE(std::filesystem::exists(cached("assets/diagnostics/decoder-smoke.wav")));
  // No temporary file is left beside the copy.
  int files = 0;
  // Adds one for each regular file. The copy has been written three times by now, so a leftover of
  // any write would raise the count above one.
  for (auto& e : std::filesystem::directory_iterator(refreshed.parent_path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
  // Refused for its ".." part before the reader is called, whereas the next path is well formed
  // and fails in the reader.
  EXPECT_THROW(cached("assets/../../etc/passwd"), std::exception);
  EXPECT_THROW(cached("assets/missing.wav"), std::runtime_error);
}

TEST_F(AssetCacheTest, SourceKindsAndMessages) {
  async::ManualEventLoop loop;
  struct Case { std::string uri; UriAudioSourceMessage::Kind kind; };
  // The second address has its ending only in the fragment and in upper case, which covers both
  // rules at once.
  for (const auto& c : std::vector<Case>{{"https://a/b.mpd", UriAudioSourceMessage::Kind::dash},
                                         {"https://a/b#x.M3U8", UriAudioSourceMessage::Kind::hls},
                                         {"asset:///assets/diagnostics/decoder-smoke.wav",
                                          UriAudioSourceMessage::Kind::progressive}}) {
    EXPECT_EQ(AudioSource::uri(c.uri)->toMessage().kind, c.kind) << c.uri;
  }
  auto player = AudioPlayer::create();
  auto source = AudioSource::asset("assets/diagnostics/decoder-smoke.wav");
  auto setup = source->setup(*player);
  loop.runUntilIdle();
  EXPECT_FALSE(setup.hasError());
  EXPECT_EQ(source->toMessage().uri,
            "file://" + (cacheFolder / "assets/diagnostics/decoder-smoke.wav").string());
  EXPECT_EQ(source->player(), player);
  // The reader's error has to come through the chained future of setup(), not only out of
  // cachedAssetFile().
  auto bad = AudioSource::asset("assets/missing.wav");
  auto failed = bad->setup(*player);
  loop.runUntilIdle();
  EXPECT_TRUE(failed.hasError());
  player->dispose();
  loop.runUntilIdle();
  // `player` still owns the object here, so null means that the link was reset, not that the weak
  // pointer expired.
  EXPECT_EQ(source->player(), nullptr);  // detached by the player's disposal
}

}  // namespace
}  // namespace yosk::quenza
