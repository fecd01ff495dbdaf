/*
 * Writes a small user-dirs file into a temporary config home and checks which of its lines
 * xdgUserDirectory accepts, then what it returns without the file.
 */
#include "core/platform/paths/app_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/storage/testing/temp_dir.h"

namespace yosk::platform {
namespace {

TEST(XdgUserDirectoryTest, ReadsTheUserDirsFileByTheXdgRules) {
  storage::testing::TempDir dir;
  ::setenv("HOME", "/home/venue", 1);
  ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the first lookup reads it.
  std::ofstream(dir / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                           "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
                                           "XDG_DOWNLOAD_DIR=\"/srv/downloads\"\n"
                                           "XDG_MUSIC_DIR=\"$HOME/\"\n"
                                           "XDG_VIDEOS_DIR=Videos\n";
  EXPECT_EQ(xdgUserDirectory("DESKTOP"), std::filesystem::path("/home/venue/Bureau"));
  EXPECT_EQ(xdgUserDirectory("DOWNLOAD"), std::filesystem::path("/srv/downloads"));
  // The home folder itself turns a directory off; unquoted or missing ones are none.
  EXPECT_FALSE(xdgUserDirectory("MUSIC"));
  EXPECT_FALSE(xdgUserDirectory("VIDEOS"));
  EXPECT_FALSE(xdgUserDirectory("PICTURES"));
  // DESKTOP was found a moment ago, so this also shows that no earlier result is kept.
  std::filesystem::remove(dir / "user-dirs.dirs");
  EXPECT_FALSE(xdgUserDirectory("DESKTOP"));
}

}  // namespace
}  // namespace yosk::platform
