/*
 * Checks how the arguments are passed on and how the data and project paths are put together,
 * without starting Qt or hostMain.
 */
#include "host/host_entry.h"

#include <gtest/gtest.h>

namespace yosk::host {
namespace {

TEST(HostEntry, ArgumentsAfterTheProgramNameArePassedOnInOrder) {
  char prog[] = "yosk_music";
  char a[] = "--first";
  char b[] = "zweite \xc3\xa9tape";
  char bad[] = "bad \xff byte";
  char c[] = "";
  char* argv[] = {prog, a, b, bad, c, nullptr};
  EXPECT_EQ(getCommandLineArguments(5, argv), (std::vector<std::string>{"--first", "zweite \xc3\xa9tape", "", ""}))
      << "invalid UTF-8 becomes an empty string in its place";
  EXPECT_TRUE(getCommandLineArguments(1, argv).empty());
}

TEST(HostEntry, DataFolderLiesNextToTheExecutable) {
  auto data = locateDataDirectory();
  ASSERT_TRUE(data);
  EXPECT_EQ(data->filename(), "data");
  // The folder above data is the one that holds the running test program, so that program has to
  // be built under this name.
  EXPECT_TRUE(std::filesystem::exists(data->parent_path() / "host_entry_tests"));
  EngineProject project = buildProjectPaths("/opt/yosk/data");
  EXPECT_EQ(project.assetsPath, "/opt/yosk/data/assets");
  EXPECT_EQ(project.aotLibraryPath, "/opt/yosk/data/libapp.so");
}

}  // namespace
}  // namespace yosk::host
