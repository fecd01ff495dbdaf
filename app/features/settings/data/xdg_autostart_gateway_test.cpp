// Launch at login over a temporary autostart folder: the entry's name and
// command, switching on and off, entries of other programs left alone, the
// desktop switching an entry off, and a write that does not read back.
#include "features/settings/data/xdg_autostart_gateway.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/storage/testing/temp_dir.h"

namespace yosk::settings {
namespace {

namespace fs = std::filesystem;
using async::testing::settle;
using async::testing::settleError;

// The last path shows both escape steps: '%' is only doubled, while '$', '`' and '"' each get a
// backslash that the entry's own escape then doubles. The paths without a usable folder name, and
// the one whose folder is the entry name itself, leave just the fallback.
TEST(AutostartEntryTest, OlderNamesAreTheExecutablesFolderAndTheFallbackAndTheCommandIsItsQuotedPath) {
  struct Case {
    const char* executable;
    std::vector<std::string> superseded;
    const char* command;
  };
  for (const auto& c : std::vector<Case>{
           {"/opt/Player/yosk_music", {"Player", kAutostartFallbackName}, R"("/opt/Player/yosk_music")"},
           {"/yosk_music", {kAutostartFallbackName}, R"("/yosk_music")"},
           {"./yosk_music", {kAutostartFallbackName}, R"("./yosk_music")"},
           {"/opt/yosk-zuv/yosk_music", {kAutostartFallbackName}, R"("/opt/yosk-zuv/yosk_music")"},
           {"/home/a b/Bar 1/yosk", {"Bar 1", kAutostartFallbackName}, R"("/home/a b/Bar 1/yosk")"},
           {"/srv/100%/$x`\"y/run", {"$x`\"y", kAutostartFallbackName}, R"("/srv/100%%/\\$x\\`\\"y/run")"},
       }) {
    EXPECT_EQ(supersededAutostartNames(c.executable), c.superseded) << c.executable;
    EXPECT_EQ(autostartCommand(c.executable), c.command) << c.executable;
  }
  // A line break is a control character (0x0A, below 0x20) and would end the Exec line early, so
  // it is refused.
  EXPECT_THROW(autostartCommand("/opt/a\nb/run"), ArgumentError);
}

// The Exec of the action group comes first and must not leak into the result. The spaces around
// '=' and after the closing quote are trimmed, while the quotes stay part of the value.
TEST(AutostartEntryTest, ReadsOnlyTheMainGroup) {
  const auto entry = parseDesktopEntry(
      "# comment\n[Desktop Action x]\nExec=other\n[Desktop Entry]\nName=A\nExec = \"/a/b\" \nHidden=true\n");
  EXPECT_EQ(entry.exec, "\"/a/b\"");
  EXPECT_TRUE(entry.switchedOff);
  EXPECT_FALSE(parseDesktopEntry("[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=true\n").switchedOff);
  EXPECT_TRUE(parseDesktopEntry("[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=false\n").switchedOff);
}

// Each test gets its own temporary folder and a gateway for /opt/Player/yosk_music, a path that
// need not exist because the gateway only compares its text. The autostart folder is not created
// up front, so the first status is asked without one.
class XdgAutostartTest : public ::testing::Test {
 protected:
  XdgAutostartTest() { gateway = make(); }

  // An empty write leaves the gateway its default, the durable replace, so most tests go through
  // real files. The launch is always replaced by a counter, so no tool is started even when one is
  // named.
  std::shared_ptr<XdgAutostartGateway> make(XdgAutostartGateway::WriteFile write = {},
                                             std::optional<std::string> tool = std::nullopt) {
    XdgAutostartGateway::Options options;
    options.executable = "/opt/Player/yosk_music";
    options.autostartDir = folder();
    options.write = std::move(write);
    options.startupTool = std::move(tool);
    options.launch = [this] {
      ++launches;
      return true;
    };
    return std::make_shared<XdgAutostartGateway>(std::move(options));
  }
  fs::path folder() const { return dir.path() / "config" / "autostart"; }
  fs::path entry(const std::string& name) const { return folder() / (name + ".desktop"); }
  // Creates the folder itself, because the gateway does so only when it switches on. An entry
  // already there is overwritten whole.
  void put(const std::string& name, const std::string& text) {
    fs::create_directories(folder());
    std::ofstream(entry(name)) << text;
  }
  // A missing file reads as an empty text, so a comparison with an expected entry fails rather
  // than throws.
  std::string text(const std::string& name) const {
    std::ifstream in(entry(name));
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // These helpers go through the member, so a test that puts another gateway there with make() can
  // keep using them.
  OsAutostartStatus status() { return settle(loop, gateway->status()); }
  std::exception_ptr failure(bool enabled) { return settleError(loop, gateway->setEnabled(enabled)); }
  // Unwraps the gateway's failure to the message of its cause, so that tests can tell a refused
  // entry from a failed read-back. The error must not be null, as it is rethrown.
  static std::string causeOf(const std::exception_ptr& error) {
    try {
      std::rethrow_exception(error);
    } catch (const OsAutostartFailure& f) {
      try {
        std::rethrow_exception(f.cause());
      } catch (const std::exception& e) {
        return e.what();
      }
    } catch (...) {
    }
    return "<not an OsAutostartFailure>";
  }

  // The gateway is declared after the loop and the folder, so it is destroyed before them.
  async::ManualEventLoop loop;
  storage::testing::TempDir dir;
  std::shared_ptr<XdgAutostartGateway> gateway;
  int launches = 0;
};

// Both texts end in a line break so that a test can append a key as a line of its own. They differ
// only in Exec, the one value that decides whose entry it is.
const std::string kOurs = "[Desktop Entry]\nType=Application\nExec=\"/opt/Player/yosk_music\"\n";
const std::string kOther = "[Desktop Entry]\nType=Application\nExec=\"/usr/bin/other-player\"\n";

TEST_F(XdgAutostartTest, SwitchingOnWritesTheEntryAndOffRemovesIt) {
  EXPECT_TRUE(settle(loop, gateway->capability()).available());
  EXPECT_EQ(status(), OsAutostartStatus::disabled) << "no folder yet";

  settle(loop, gateway->setEnabled(true));
  EXPECT_EQ(status(), OsAutostartStatus::enabled);
  EXPECT_EQ(parseDesktopEntry(text(kAutostartEntryName)).exec, "\"/opt/Player/yosk_music\"");
  EXPECT_NE(text(kAutostartEntryName).find("Name=YOSK ZUV\n"), std::string::npos);

  settle(loop, gateway->setEnabled(false));
  EXPECT_FALSE(fs::exists(entry(kAutostartEntryName)));
  EXPECT_EQ(status(), OsAutostartStatus::disabled);
  // With no entry left there is nothing to remove, and the read-back still finds disabled, so a
  // repeated switch-off succeeds.
  settle(loop, gateway->setEnabled(false));  // already off
}

// Ownership is exact text equality with the quoted command: the right path without quotes, or a
// path that merely begins alike, reads as another program's and so as disabled.
TEST_F(XdgAutostartTest, StatusReadsOnlyEntriesThatRunThisProgram) {
  struct Case {
    const char* name;
    std::string ownText;       // under "yosk-zuv"; empty: none
    std::string fallbackText;  // under "YOSK ZUV"; empty: none
    OsAutostartStatus expected;
  };
  using enum OsAutostartStatus;
  for (const auto& c : std::vector<Case>{
           {"own entry", kOurs, "", enabled},
           {"switched off by the desktop", kOurs + "Hidden=true\n", "", requiresApproval},
           {"switched off the GNOME way", kOurs + "X-GNOME-Autostart-enabled=false\n", "", requiresApproval},
           {"switched on again", kOurs + "X-GNOME-Autostart-enabled=true\n", "", enabled},
           {"fallback name only", "", kOurs, enabled},
           {"another program under our name", kOther, "", disabled},
           {"the same path without quotes", "[Desktop Entry]\nExec=/opt/Player/yosk_music\n", "", disabled},
           {"another path", "[Desktop Entry]\nExec=\"/opt/Player2/yosk_music\"\n", "", disabled},
           {"another program under the fallback", "", kOther, disabled},
       }) {
    SCOPED_TRACE(c.name);
    // Starts each case from no folder, or an entry of the case before would decide the status.
    fs::remove_all(folder());
    if (!c.ownText.empty()) put(kAutostartEntryName, c.ownText);
    if (!c.fallbackText.empty()) put(kAutostartFallbackName, c.fallbackText);
    EXPECT_EQ(status(), c.expected);
  }
}

// Hidden has no part in ownership, so the change may overwrite the entry. The new text replaces
// the whole file, the Hidden line goes with it, and the read-back gives enabled.
TEST_F(XdgAutostartTest, AnEntryTheDesktopSwitchedOffIsSwitchedOnAgain) {
  put(kAutostartEntryName, kOurs + "Hidden=true\n");
  settle(loop, gateway->setEnabled(true));
  EXPECT_EQ(status(), OsAutostartStatus::enabled);
}

// Switching on fails before anything is written. Switching off succeeds without touching the file,
// because a foreign entry already counts as disabled for this program.
TEST_F(XdgAutostartTest, AnotherProgramsEntryWithOurNameIsLeftAlone) {
  put(kAutostartEntryName, kOther);
  EXPECT_EQ(causeOf(failure(true)), "another program's autostart entry is named yosk-zuv.desktop");
  EXPECT_EQ(text(kAutostartEntryName), kOther);
  settle(loop, gateway->setEnabled(false));
  EXPECT_EQ(text(kAutostartEntryName), kOther);
}

// "Player" is the executable's folder and therefore a superseded name, so the gateway looks at
// that entry on each change; only its Exec decides whether it is kept or removed.
TEST_F(XdgAutostartTest, TheEntryIsNamedAfterTheApplicationAndTheFoldersNameIsLeftToOthers) {
  put("Player", kOther);  // another program's entry, named after its own folder "Player"
  settle(loop, gateway->setEnabled(true));
  EXPECT_EQ(status(), OsAutostartStatus::enabled);
  EXPECT_EQ(parseDesktopEntry(text(kAutostartEntryName)).exec, "\"/opt/Player/yosk_music\"");
  EXPECT_EQ(text("Player"), kOther);
  settle(loop, gateway->setEnabled(false));
  EXPECT_EQ(text("Player"), kOther);

  // An entry an earlier build wrote under the folder's name counts, and goes with the next change.
  put("Player", kOurs);
  // The entry under the present name is gone by now, so this status comes from the older name
  // alone.
  EXPECT_EQ(status(), OsAutostartStatus::enabled);
  settle(loop, gateway->setEnabled(true));
  EXPECT_FALSE(fs::exists(entry("Player")));
  EXPECT_TRUE(fs::exists(entry(kAutostartEntryName)));
}

// Three rounds under the fallback name: ours is replaced when switching on, a foreign one survives
// switching off, and ours is removed by switching off even though no entry exists under the
// present name.
TEST_F(XdgAutostartTest, AnOlderEntryUnderTheFallbackNameIsRemovedOnlyWhenItRunsThisProgram) {
  put(kAutostartFallbackName, kOurs);
  settle(loop, gateway->setEnabled(true));
  EXPECT_FALSE(fs::exists(entry(kAutostartFallbackName)));
  EXPECT_EQ(status(), OsAutostartStatus::enabled);

  put(kAutostartFallbackName, kOther);
  settle(loop, gateway->setEnabled(false));
  EXPECT_EQ(text(kAutostartFallbackName), kOther);
  EXPECT_EQ(status(), OsAutostartStatus::disabled);

  put(kAutostartFallbackName, kOurs);
  settle(loop, gateway->setEnabled(false));
  EXPECT_FALSE(fs::exists(entry(kAutostartFallbackName))) << "off means off under either name";
}

TEST_F(XdgAutostartTest, AWriteThatDoesNotReadBackFailsTheChange) {
  // The folder exists by the time this runs, as the change creates it before it writes. The write
  // answers success but leaves a number as Exec, so only the read-back can notice: it finds
  // disabled where enabled was expected.
  gateway = make([](fs::path target, std::string text) {
    // Something rewrote the entry on its way to the disk.
    std::ofstream(target) << "[Desktop Entry]\nExec=" << text.size() << "\n";
    return async::Future<void>::value();
  });
  EXPECT_EQ(causeOf(failure(true)), "the autostart entry did not read back as written");
  EXPECT_EQ(status(), OsAutostartStatus::disabled);
}

// A plain file takes the folder's place. The test leaves open which file call fails and checks
// only that the error arrives wrapped as an OsAutostartFailure.
TEST_F(XdgAutostartTest, AFolderThatCannotBeWrittenFailsTheChange) {
  fs::create_directories(folder().parent_path());
  std::ofstream(folder()) << "a file where the folder belongs";
  const auto error = failure(true);
  // causeOf rethrows its argument, so the test has to stop here when there is no error.
  ASSERT_NE(error, nullptr);
  EXPECT_NE(causeOf(error), "<not an OsAutostartFailure>");
}

TEST_F(XdgAutostartTest, TheStartupToolIsOfferedOnlyWhenInstalled) {
  EXPECT_FALSE(gateway->offersSystemLoginItems());
  EXPECT_FALSE(settle(loop, gateway->openSystemLoginItems()));
  gateway = make({}, "/usr/bin/gnome-session-properties");
  EXPECT_TRUE(gateway->offersSystemLoginItems());
  EXPECT_TRUE(settle(loop, gateway->openSystemLoginItems()));
  // One launch after two requests: the first gateway had no tool and answered false without
  // launching.
  EXPECT_EQ(launches, 1);
}

}  // namespace
}  // namespace yosk::settings
