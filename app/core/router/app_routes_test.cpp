// The route table and the redirect as a table of (host state, location) →
// where the user ends up after every redirect has run.
#include "core/router/app_routes.h"

#include <gtest/gtest.h>

namespace yosk::router {
namespace {

using enum HostRouteSurface;

// Two players and no selection, which multi mode does not need. The space in "dev 2" makes its
// paths use "dev%202", so the cases also cover decoding before the row lookup.
HostRouteState multiHost(HostRouteSurface surface = running) {
  return HostRouteState{surface, HostRouteUsageMode::multi, {"dev-1", "dev 2"}, std::nullopt};
}
// Has the same rows as multiHost but selects "dev-1", which leaves "dev 2" as a player that exists
// and still may not be shown.
HostRouteState singleHost(HostRouteSurface surface = running) {
  return HostRouteState{surface, HostRouteUsageMode::single, {"dev-1", "dev 2"}, "dev-1"};
}
// Leaves the usage mode empty. In routing recovery this is what separates going to setup from
// staying (multi) or continuing through the later rules (single).
HostRouteState unsetHost(HostRouteSurface surface) {
  return HostRouteState{surface, std::nullopt, {"dev-1"}, std::nullopt};
}
// Wraps a state as a delivered snapshot, so the asynchronous redirect passes it straight to the
// host rules. The cases for failed or undelivered streams build their input by hand.
HostSnapshotRouteInput with(HostRouteState state) { return {std::move(state), false, std::nullopt}; }

// The name becomes part of the generated test name, so it must be unique within the list and use
// only characters that are valid in an identifier.
struct RedirectCase {
  const char* name;
  HostSnapshotRouteInput input;
  const char* from;
  const char* to;
};

class RedirectTest : public ::testing::TestWithParam<RedirectCase> {};

TEST_P(RedirectTest, EndsWhereTheHostStateAllows) {
  const auto& c = GetParam();
  // Compares the final string after all redirects, so the encoding and the order of query
  // parameters count as well as the page.
  EXPECT_EQ(resolveAppLocation(c.input, c.from), c.to) << c.from;
}

// Two ways for single mode to lack a usable player: no selection at all, and a selected id that
// has no row. Both must end on setup, even when the path names the existing "dev-1".
const HostRouteState kNoSelection{running, HostRouteUsageMode::single, {"dev-1"}, std::nullopt};
const HostRouteState kStaleSelection{running, HostRouteUsageMode::single, {"dev-1"}, "gone"};

// Several rows need more than one redirect. "UnknownPlayerSingle" goes from "nobody" to "/host"
// and from there to dev-1's channels; "SingleComputerSettings" first reaches dev-1's settings and
// then gains "hostMode=single". "RoutingRecoveryMultiStaysOnSettings" gains no presentation
// parameter, because multi mode in routing recovery returns before the settings rule. The last
// five rows cover a stream without a snapshot: failure leads to "/host", a last published state is
// used like a snapshot, and with neither of them only paths outside "/host" are moved.
INSTANTIATE_TEST_SUITE_P(
    Routes, RedirectTest,
    ::testing::Values(
        RedirectCase{"OutsideHost", with(multiHost()), "/channels", "/host"},
        RedirectCase{"UnknownOutsideHost", with(multiHost()), "/nowhere/at/all", "/host"},
        RedirectCase{"RootSlash", with(multiHost()), "/", "/host"},
        RedirectCase{"HostPrefixOnlyInName", with(multiHost()), "/hostile", "/host"},
        RedirectCase{"SetupInRecovery", with(multiHost(recoveryManifest)), "/host/setup", "/host/setup"},
        RedirectCase{"SetupKeepsQuery", with(singleHost()), "/host/setup?purpose=add", "/host/setup?purpose=add"},
        RedirectCase{"Unconfigured", with(unsetHost(unconfigured)), "/host", "/host/setup"},
        RedirectCase{"UpgradeResuming", with(multiHost(upgradeResuming)), "/host/settings", "/host/setup"},
        RedirectCase{"RecoveryUpgrade", with(multiHost(recoveryUpgrade)), "/host/devices/dev-1/channels",
                     "/host/setup"},
        RedirectCase{"RoutingRecoveryMultiStays", with(multiHost(recoveryRouting)), "/host/devices/nobody/library",
                     "/host/devices/nobody/library"},
        RedirectCase{"RoutingRecoveryMultiStaysOnSettings", with(multiHost(recoveryRouting)),
                     "/host/devices/dev-1/settings", "/host/devices/dev-1/settings"},
        RedirectCase{"RoutingRecoveryWithoutMode", with(unsetHost(recoveryRouting)), "/host", "/host/setup"},
        RedirectCase{"RoutingRecoverySingleContinues", with(singleHost(recoveryRouting)), "/host",
                     "/host/devices/dev-1/channels"},
        RedirectCase{"UnknownPlayer", with(multiHost()), "/host/devices/nobody/channels", "/host"},
        RedirectCase{"UnknownPlayerSingle", with(singleHost()), "/host/devices/nobody/library",
                     "/host/devices/dev-1/channels"},
        RedirectCase{"SingleRoot", with(singleHost()), "/host", "/host/devices/dev-1/channels"},
        RedirectCase{"SingleOtherPlayer", with(singleHost()), "/host/devices/dev%202/library",
                     "/host/devices/dev-1/channels"},
        RedirectCase{"SingleComputerSettings", with(singleHost()), "/host/settings",
                     "/host/devices/dev-1/settings?hostMode=single"},
        RedirectCase{"SingleSettingsDropsPresentation", with(singleHost()),
                     "/host/devices/dev-1/settings?presentation=multi", "/host/devices/dev-1/settings?hostMode=single"},
        RedirectCase{"SingleWithoutSelection", with(kNoSelection), "/host", "/host/setup"},
        RedirectCase{"SingleSelectionWithoutRow", with(kStaleSelection), "/host/devices/dev-1/channels",
                     "/host/setup"},
        RedirectCase{"SingleOwnPages", with(singleHost()), "/host/devices/dev-1/channels/detail/c%2F1",
                     "/host/devices/dev-1/channels/detail/c%2F1"},
        RedirectCase{"MultiRoot", with(multiHost()), "/host", "/host"},
        RedirectCase{"MultiComputerSettings", with(multiHost()), "/host/settings", "/host/settings"},
        RedirectCase{"MultiSettingsGainsPresentation", with(multiHost()), "/host/devices/dev-1/settings",
                     "/host/devices/dev-1/settings?presentation=multi"},
        RedirectCase{"MultiSettingsKeepsOtherQuery", with(multiHost()),
                     "/host/devices/dev-1/settings?hostMode=single&x=1",
                     "/host/devices/dev-1/settings?x=1&presentation=multi"},
        RedirectCase{"MultiEncodedPlayerSettings", with(multiHost()), "/host/devices/dev%202/settings",
                     "/host/devices/dev%202/settings?presentation=multi"},
        RedirectCase{"MultiOtherPlayerShown", with(multiHost()), "/host/devices/dev%202/schedule",
                     "/host/devices/dev%202/schedule"},
        RedirectCase{"PlayerPathAlone", with(multiHost()), "/host/devices/dev-1", "/host/devices/dev-1/channels"},
        RedirectCase{"PlayerPathWithSlash", with(multiHost()), "/host/devices/dev-1/", "/host/devices/dev-1/channels"},
        RedirectCase{"FailedStreamKeepsRoot", HostSnapshotRouteInput{std::nullopt, true, std::nullopt}, "/host",
                     "/host"},
        RedirectCase{"FailedStreamLeavesOtherPages", HostSnapshotRouteInput{std::nullopt, true, std::nullopt},
                     "/host/devices/dev-1/channels", "/host"},
        RedirectCase{"NotDeliveredUsesLastPublished", HostSnapshotRouteInput{std::nullopt, false, singleHost()},
                     "/host", "/host/devices/dev-1/channels"},
        RedirectCase{"NothingPublishedStays", HostSnapshotRouteInput{}, "/host/settings", "/host/settings"},
        RedirectCase{"NothingPublishedStillLeavesForeignPaths", HostSnapshotRouteInput{}, "/library", "/host"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppRouteTableTest, MatchesEveryPageWithItsDecodedParameters) {
  struct Case {
    const char* path;
    AppRouteId id;
    std::vector<std::pair<std::string, std::string>> parameters;
  };
  using enum AppRouteId;
  // Sixteen pages are listed. The two shells are absent because matching skips routes with an
  // empty path, which accounts for the table size of 18 checked below. Parameters are expected in
  // path order, so the player's id comes before those of the page. The bare player path matches
  // here too, since matching does not apply redirects.
  const std::vector<Case> cases = {
      {"/host", hostRoot, {}},
      {"/host/setup", hostSetup, {}},
      {"/host/settings", hostSettings, {}},
      {"/host/devices/a%20b", devicePlayer, {{"deviceId", "a b"}}},
      {"/host/devices/a/remove", deviceRemove, {{"deviceId", "a"}}},
      {"/host/devices/a/output", deviceOutput, {{"deviceId", "a"}}},
      {"/host/devices/a/player", playerPage, {{"deviceId", "a"}}},
      {"/host/devices/a/channels", channels, {{"deviceId", "a"}}},
      {"/host/devices/a/channels/search", search, {{"deviceId", "a"}}},
      {"/host/devices/a/channels/detail/c%2F1", channelDetail, {{"deviceId", "a"}, {"id", "c/1"}}},
      {"/host/devices/a/channels/browse/mood/calm%20night",
       browse,
       {{"deviceId", "a"}, {"dimension", "mood"}, {"key", "calm night"}}},
      {"/host/devices/a/channels/album/al", album, {{"deviceId", "a"}, {"id", "al"}}},
      {"/host/devices/a/channels/artist/ar", artist, {{"deviceId", "a"}, {"id", "ar"}}},
      {"/host/devices/a/schedule", schedule, {{"deviceId", "a"}}},
      {"/host/devices/a/library", library, {{"deviceId", "a"}}},
      {"/host/devices/a/settings", settings, {{"deviceId", "a"}}},
  };
  for (const auto& c : cases) {
    const auto match = matchAppRoute(c.path);
    // Stops the test on a missing match, because the next lines dereference it.
    ASSERT_TRUE(match) << c.path;
    EXPECT_EQ(match->id, c.id) << c.path;
    EXPECT_EQ(match->parameters, c.parameters) << c.path;
  }
  // Near misses: one segment too many after library, a player path without its id, an unknown word
  // below "/host", and a branch's relative path without its parents.
  for (const char* none : {"/host/devices/a/library/x", "/host/devices", "/host/unknown", "/channels"}) {
    EXPECT_FALSE(matchAppRoute(none)) << none;
  }
  EXPECT_EQ(appRouteTable().size(), 18u);
}

TEST(AppRouteTableTest, QueryParametersChooseThePagesForms) {
  struct Case {
    const char* uri;
    SetupPurpose purpose;
    SettingsPresentationMode presentation;
    bool changeSetup;
  };
  using P = SetupPurpose;
  using M = SettingsPresentationMode;
  // All three readers run on each URI, which also shows that an unrelated parameter leaves the
  // others at their defaults. They look only at the query, so "/x/settings" serves as well as a
  // real page. "ADD", "Multi" and the empty hostMode show that values must match exactly.
  for (const auto& c : std::vector<Case>{
           {"/host/setup", P::initial, M::standard, false},
           {"/host/setup?purpose=add", P::addDevice, M::standard, false},
           {"/host/setup?purpose=mode", P::changeMode, M::standard, false},
           {"/host/setup?purpose=ADD", P::initial, M::standard, false},
           {"/x/settings?presentation=multi&hostMode=single", P::initial, M::multiDevice, true},
           {"/x/settings?presentation=Multi&hostMode=", P::initial, M::standard, false},
       }) {
    const auto location = AppLocation::parse(c.uri);
    EXPECT_EQ(setupPurposeOf(location), c.purpose) << c.uri;
    EXPECT_EQ(settingsPresentationOf(location), c.presentation) << c.uri;
    EXPECT_EQ(settingsHasChangeSetup(location), c.changeSetup) << c.uri;
  }
}

TEST(AppLocationTest, ParsesAndWritesBackTheQueryInOrder) {
  // The "%26" must survive the split at "&" and be decoded only afterwards, giving the single
  // value "a&b". "flag" has no "=" and gets an empty value.
  const auto location = AppLocation::parse("/host?showRoster=true&b=a%26b&flag");
  EXPECT_EQ(location.path, "/host");
  EXPECT_EQ(location.query, (std::vector<std::pair<std::string, std::string>>{
                                {"showRoster", "true"}, {"b", "a&b"}, {"flag", ""}}));
  // Writing back keeps the order and encodes "&" again, but it is not an exact copy of the input:
  // "flag" comes out as "flag=", which parses to the same pair.
  EXPECT_EQ(location.toString(), "/host?showRoster=true&b=a%26b&flag=");
  // Three escapes in one string: "%2x" stays because "x" is no hex digit, "%41" becomes "A", and
  // the last "%" stays because nothing follows it.
  EXPECT_EQ(decodeUriComponent("a%2x%41%"), "a%2xA%");
}

}  // namespace
}  // namespace yosk::router
