#include "quenza/audio_source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "core/async/manual_event_loop.h"
#include "quenza/audio_player.h"

namespace yosk::quenza {
namespace {

class AssetCacheTest : public ::testing::Test {
 protected:
  AssetCacheTest() {
    dir = std::filesystem::temp_directory_path() / ("quenza-test-" + randomUuid());
    std::filesystem::create_directories(dir);
    setenv("TMPDIR", dir.c_str(), 1);
    setAssetReader([this](const std::string& path) {
      if (path != "assets/diagnostics/decoder-smoke.wav") throw std::runtime_error("no such asset");
      return asset;
    });
  }
  ~AssetCacheTest() override {
    unsetenv("TMPDIR");
    std::filesystem::remove_all(dir);
  }
  static ino_t inode(const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_ino;
  }

  std::filesystem::path dir;
  std::vector<std::uint8_t> asset{'R', 'I', 'F', 'F', 1, 2, 3};
};

TEST_F(AssetCacheTest, CopiedOnceRefreshedWhenItDiffersOrIsGone) {
  async::ManualEventLoop loop;
  auto cached = [&](const std::string& path) {
    auto f = cachedAssetFile(path);
    loop.runUntilIdle();
    return f.get();
  };
  auto file = cached("assets/diagnostics/decoder-smoke.wav");
  EXPECT_EQ(file, dir / "quenza_cache" / "assets" / "assets" / "diagnostics" / "decoder-smoke.wav");
  auto first = inode(file);
  EXPECT_EQ(inode(cached("assets/diagnostics/decoder-smoke.wav")), first);  // reused
  asset.push_back(4);  // a new version of the app's asset
  auto refreshed = cached("assets/diagnostics/decoder-smoke.wav");
  std::ifstream in(refreshed, std::ios::binary);
  EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), asset);
  std::filesystem::remove(refreshed);
  EXPECT_TRUE(std::filesystem::exists(cached("assets/diagnostics/decoder-smoke.wav")));
  // No temporary file is left beside the copy.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(refreshed.parent_path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
  EXPECT_THROW(cached("assets/../../etc/passwd"), std::exception);
  EXPECT_THROW(cached("assets/missing.wav"), std::runtime_error);
}

TEST_F(AssetCacheTest, SourceKindsAndMessages) {
  async::ManualEventLoop loop;
  struct Case { std::string uri; UriAudioSourceMessage::Kind kind; };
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
            "file://" + (dir / "quenza_cache/assets/assets/diagnostics/decoder-smoke.wav").string());
  EXPECT_EQ(source->player(), player);
  auto bad = AudioSource::asset("assets/missing.wav");
  auto failed = bad->setup(*player);
  loop.runUntilIdle();
  EXPECT_TRUE(failed.hasError());
  player->dispose();
  loop.runUntilIdle();
  EXPECT_EQ(source->player(), nullptr);  // detached by the player's disposal
}

}  // namespace
}  // namespace yosk::quenza
