/*
 * Checks the reading rules on messages built in memory: a test fills a message, hands it straight
 * to a rule and compares what comes back or is thrown. Where an accepted value has several parts,
 * copies of it lose or change one part at a time, so a failure points to a single rule. Limits are
 * probed on both sides, as with volumes 100 and 101. One result feeds another rule: the kept
 * branches decide which zones are offered.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/utils/errors.h"
#include "gen/reading_rules.h"
#include "gen/wire_test_util.h"

namespace yosk::music::v1 {
namespace {

using testing::unhex;
using ::testing::ElementsAre;

TEST(ReadingRules, Version4Identifiers) {
  std::string id(16, '\0');
  // 0x46 has the high nibble 4, and 0x88 is 1000 1000 in binary, so its two high bits are 10. The
  // low nibbles 6 and 8 are not zero, so a rule comparing whole bytes with 0x40 and 0x80 would
  // fail here.
  id[6] = '\x46';
  id[8] = '\x88';
  EXPECT_TRUE(isVersion4Uuid(id));
  std::string badVersion = id, badVariant = id;
  // 0x16 gives version 1; 0xC8 is 1100 1000, whose two high bits are 11.
  badVersion[6] = '\x16';
  badVariant[8] = '\xC8';
  EXPECT_FALSE(isVersion4Uuid(badVersion));
  EXPECT_FALSE(isVersion4Uuid(badVariant));
  EXPECT_FALSE(isVersion4Uuid(id.substr(0, 15)));
  // Adding the character makes 17 bytes. The string literal "\0" would add nothing, because it
  // reads as an empty C string.
  EXPECT_FALSE(isVersion4Uuid(id + '\0'));
}

TEST(ReadingRules, UuidTextRoundTrip) {
  const std::string bytes = unhex("00112233445566778899aabbccddeeff");
  EXPECT_EQ(uuidText(bytes), "00112233-4455-6677-8899-aabbccddeeff");
  EXPECT_EQ(uuidBytes("00112233-4455-6677-8899-AABBCCDDEEFF"), bytes);
  EXPECT_THROW(uuidText("short"), ArgumentError);
  // In turn: empty, 35 characters, an x where the first hyphen belongs, and g, which is no hex
  // digit. Bad text gives none, whereas uuidText throws.
  for (const char* bad : {"", "00112233-4455-6677-8899-aabbccddeef", "00112233x4455-6677-8899-aabbccddeeff",
                          "0011223g-4455-6677-8899-aabbccddeeff"}) {
    EXPECT_EQ(uuidBytes(bad), std::nullopt) << bad;
  }
}

TEST(ReadingRules, ProvisioningStatesOneToEight) {
  // Runs one step past both ends of the range, so 0 and 9 must be refused.
  for (int state = 0; state <= 9; ++state) {
    EXPECT_EQ(isAcceptedProvisioningState(static_cast<ProvisioningOperationState>(state)),
              state >= 1 && state <= 8)
        << state;
  }
}

TEST(ReadingRules, SupportAnswersRequireTheirParts) {
  SupportSession session;
  session.set_id("s1");
  session.set_device_id("d1");
  session.mutable_expires_at()->set_seconds(10);
  EXPECT_NO_THROW(requireSupportSession(session));
  // The unary plus turns each lambda into a plain function pointer. Without it the lambdas have
  // different types and the braced list has no common type to deduce.
  for (auto strip : {+[](SupportSession& s) { s.clear_id(); }, +[](SupportSession& s) { s.clear_device_id(); },
                     +[](SupportSession& s) { s.clear_expires_at(); }}) {
    // Copied afresh in each round, so exactly one part is missing at a time.
    SupportSession broken = session;
    strip(broken);
    try {
      requireSupportSession(broken);
      // Reached only when nothing was thrown; without it an accepted broken session would pass
      // unnoticed.
      ADD_FAILURE() << "accepted";
    } catch (const StateError& e) {
      EXPECT_STREQ(e.what(), "invalid support session response");
    }
  }

  // Gives the text of the StateError, or "no error" when f returns normally. An exception of
  // another type is not caught here and fails the test.
  auto message = [](auto&& f) {
    try {
      f();
    } catch (const StateError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message([] { requireSession(RespondSupportSessionResponse()); }), "support response omitted session");
  EXPECT_EQ(message([] { requireSession(EndSupportSessionResponse()); }), "support end omitted session");
  EXPECT_EQ(message([] { requireServerTime(ReconcileSupportSessionResponse()); }),
            "support reconciliation omitted server time");
  EXPECT_EQ(message([] { requireResult(PublishCommandResultResponse()); }),
            "support command result omitted result");

  ReconcileSupportSessionResponse reconcile;
  reconcile.mutable_server_time()->set_seconds(5);
  EXPECT_EQ(requireServerTime(reconcile).seconds(), 5);
  // The server time alone is enough: the answer was accepted although it carries no session.
  EXPECT_FALSE(reconcile.has_session());
  EXPECT_EQ(sessionOrNull(GetSupportSessionResponse()), nullptr);
  EXPECT_TRUE(isKeepalive(SubscribeResponse()));
}

TEST(ReadingRules, OfferedBranchesAndZones) {
  ListBranchesResponse branches;
  auto addBranch = [&](const char* id, const char* name) {
    auto* b = branches.add_branches();
    b->set_id(id);
    b->set_name(name);
  };
  addBranch("b1", "Main");
  addBranch("", "No id");
  addBranch("b3", " \t ");
  const auto kept = offeredBranches(branches);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].id(), "b1");

  ListZonesResponse zones;
  auto addZone = [&](const char* id, const char* name, int max, const char* branch) {
    auto* z = zones.add_zones();
    z->set_id(id);
    z->set_name(name);
    z->set_max_devices(max);
    z->set_branch_id(branch);
  };
  // z1 meets all the rules and each zone after it breaks exactly one. z3 names b3, which was in
  // the branch answer but was dropped for its blank name, so zones have to be matched against the
  // kept branches and not the raw list.
  addZone("z1", "Bar", 2, "b1");
  addZone("z2", "Lobby", 0, "b1");   // no room
  addZone("z3", "Spa", 3, "b3");     // branch not kept
  addZone("z4", " ", 3, "b1");       // blank name
  addZone("", "Pool", 3, "b1");      // no id
  const auto offered = offeredZones(zones, kept);
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0].id(), "z1");
  EXPECT_TRUE(offeredZones(ListZonesResponse(), kept).empty());

  Customer customer;
  customer.set_id("c1");
  customer.set_name("Cafe");
  EXPECT_TRUE(isAcceptedCustomer(customer, "c1"));
  EXPECT_FALSE(isAcceptedCustomer(customer, "c2"));
  customer.set_name("   ");
  EXPECT_FALSE(isAcceptedCustomer(customer, "c1"));
}

TEST(ReadingRules, ExploreContextAndChannelQueue) {
  GetExploreContextResponse explore;
  EXPECT_EQ(leadSuggestion(explore), nullptr);
  // Calling mutable_lead() is enough to make the field present, even with nothing set in it.
  explore.mutable_lead();
  EXPECT_EQ(leadSuggestion(explore), nullptr);  // present, empty id
  explore.mutable_lead()->set_id("ch1");
  EXPECT_NE(leadSuggestion(explore), nullptr);
  for (const char* slot : {"morning", "midday", "evening", "night"}) {
    explore.set_time_slot(slot);
    EXPECT_EQ(timeSlot(explore), slot);
  }
  // The match is exact: a capital letter or an unlisted word gives none, not the nearest slot.
  for (const char* slot : {"", "Morning", "afternoon"}) {
    explore.set_time_slot(slot);
    EXPECT_EQ(timeSlot(explore), std::nullopt) << slot;
  }

  GetChannelResponse channel;
  // Counting from 0, places 2 and 4 repeat a and b. Dropping them leaves a, b, c in order of first
  // appearance.
  for (const char* id : {"a", "b", "a", "c", "b"}) channel.add_tracks()->set_id(id);
  std::vector<std::string> ids;
  for (const Track& t : queueTracks(channel)) ids.push_back(t.id());
  EXPECT_THAT(ids, ElementsAre("a", "b", "c"));
}

TEST(ReadingRules, ScheduleEntriesAndVolumes) {
  ScheduleEntry entry;
  // Volumes out of range are not clamped: 101 gives none rather than 100, and -5 gives none rather
  // than 1.
  for (auto [volume, expected] : std::vector<std::pair<int, std::optional<int>>>{
           {0, std::nullopt}, {1, 1}, {100, 100}, {101, std::nullopt}, {150, std::nullopt}, {-5, std::nullopt}}) {
    entry.set_volume(volume);
    EXPECT_EQ(slotVolume(entry), expected) << volume;
  }

  Schedule schedule;
  schedule.set_device_id("d1");
  schedule.set_version(7);
  schedule.add_entries()->set_channel_id("weekly");
  auto* zeroSeason = schedule.add_entries();
  zeroSeason->set_channel_id("weekly-zero-season");
  // Makes the season present with both bounds at their default 0, which still counts as weekly.
  zeroSeason->mutable_season();
  auto* withSeason = schedule.add_entries();
  withSeason->set_channel_id("weekly-with-season");
  // These bounds would be valid in the seasonal list, but here they rule the entry out. It is
  // dropped, not moved to the other list.
  withSeason->mutable_season()->set_start_md(1201);
  withSeason->mutable_season()->set_end_md(228);
  auto* winter = schedule.add_seasonal_entries();
  winter->set_channel_id("winter");
  // The start 1201 is greater than the end 228 and the entry is still kept, so a reader must not
  // assume that start <= end.
  winter->mutable_season()->set_start_md(1201);
  winter->mutable_season()->set_end_md(228);
  auto* noStart = schedule.add_seasonal_entries();
  noStart->set_channel_id("no-start");
  // The start stays 0, below the lowest bound 101; one good bound is not enough.
  noStart->mutable_season()->set_end_md(228);
  auto* tooLate = schedule.add_seasonal_entries();
  tooLate->set_channel_id("too-late");
  // 101 is the lowest accepted bound, so this entry fails only on 1232, one above the highest.
  tooLate->mutable_season()->set_start_md(101);
  tooLate->mutable_season()->set_end_md(1232);
  schedule.add_seasonal_entries()->set_channel_id("no-season");

  const Schedule kept = keptSchedule(schedule);
  std::vector<std::string> weekly, seasonal;
  for (const auto& e : kept.entries()) weekly.push_back(e.channel_id());
  for (const auto& e : kept.seasonal_entries()) seasonal.push_back(e.channel_id());
  EXPECT_THAT(weekly, ElementsAre("weekly", "weekly-zero-season"));
  EXPECT_THAT(seasonal, ElementsAre("winter"));
  // Filtering the two lists must leave the version and the device id as they were.
  EXPECT_EQ(kept.version(), 7);
  EXPECT_TRUE(isScheduleFor(kept, "d1"));
  EXPECT_FALSE(isScheduleFor(kept, "d2"));
}

TEST(ReadingRules, StationPlaybackShapeAndBlockAtAMoment) {
  StationPlayback playback;
  playback.mutable_resolved_at()->set_seconds(1);
  // Six tracks make 0 to 5 the valid indexes. The block below uses both ends, so 5 is accepted and
  // 6, set later, is the first one outside.
  for (int i = 0; i < 6; ++i) playback.add_tracks()->set_id("t" + std::to_string(i));
  auto* block = playback.add_blocks();
  block->mutable_starts_at()->set_seconds(100);
  block->mutable_valid_until()->set_seconds(200);
  for (int index : {0, 2, 5}) {
    block->add_track_indexes(index);
    block->add_track_source_channel_ids("ch");
  }
  EXPECT_TRUE(isWellFormedPlayback(playback));

  StationPlayback outOfPool = playback;
  outOfPool.mutable_blocks(0)->set_track_indexes(2, 6);
  EXPECT_FALSE(isWellFormedPlayback(outOfPool));
  StationPlayback negative = playback;
  negative.mutable_blocks(0)->set_track_indexes(0, -1);
  EXPECT_FALSE(isWellFormedPlayback(negative));
  StationPlayback missingSource = playback;
  // Leaves three indexes with two source channels, so the last track has no source.
  missingSource.mutable_blocks(0)->mutable_track_source_channel_ids()->RemoveLast();
  EXPECT_FALSE(isWellFormedPlayback(missingSource));
  StationPlayback unresolved = playback;
  unresolved.clear_resolved_at();
  EXPECT_FALSE(isWellFormedPlayback(unresolved));

  auto at = [](std::int64_t s) { return DateTime(std::chrono::seconds(s)); };
  EXPECT_EQ(blockAt(playback, at(99)), nullptr);
  // Compares addresses: the result points into playback itself, so it can be used only while
  // playback lives.
  EXPECT_EQ(blockAt(playback, at(100)), &playback.blocks(0));
  EXPECT_EQ(blockAt(playback, at(199)), &playback.blocks(0));
  EXPECT_EQ(blockAt(playback, at(200)), nullptr);  // validUntil is not part of the block
}

TEST(ReadingRules, LogLevelsFromText) {
  EXPECT_EQ(logLevelFromText("debug"), LOG_LEVEL_DEBUG);
  EXPECT_EQ(logLevelFromText("info"), LOG_LEVEL_INFO);
  EXPECT_EQ(logLevelFromText("warn"), LOG_LEVEL_WARN);
  EXPECT_EQ(logLevelFromText("error"), LOG_LEVEL_ERROR);
  // Case matters and synonyms are not taken: "Error" and "warning" both read as unspecified.
  for (const char* other : {"", "Error", "warning", "fatal"}) {
    EXPECT_EQ(logLevelFromText(other), LOG_LEVEL_UNSPECIFIED) << other;
  }
}

TEST(ReadingRules, SignInAnswers) {
  constexpr std::string_view kPrefix = "dev_";
  // "dev_abc" starts with the whole prefix and is refused, while "de_abc" shares only its first
  // two letters and passes. A newline at the end counts as white space.
  for (auto [token, ok] : std::vector<std::pair<const char*, bool>>{
           {"abc", true}, {"", false}, {"abc ", false}, {" abc", false}, {"abc\n", false}, {"dev_abc", false},
           {"de_abc", true}}) {
    EXPECT_EQ(isAcceptableAccessToken(token, kPrefix), ok) << token;
  }

  LoginResponse login;
  login.set_access_token("at");
  login.set_refresh_token("rt");
  login.mutable_user()->set_customer_id("c1");
  EXPECT_TRUE(isAcceptedLogin(login, kPrefix));
  LoginResponse trailing = login;
  trailing.set_access_token("at ");
  EXPECT_FALSE(isAcceptedLogin(trailing, kPrefix));
  LoginResponse noRefresh = login;
  noRefresh.clear_refresh_token();
  EXPECT_FALSE(isAcceptedLogin(noRefresh, kPrefix));
  LoginResponse noUser = login;
  noUser.clear_user();
  EXPECT_FALSE(isAcceptedLogin(noUser, kPrefix));
  LoginResponse noCustomer = login;
  // The user stays present with an empty customer id, unlike the case above, where the whole user
  // is missing.
  noCustomer.mutable_user()->clear_customer_id();
  EXPECT_FALSE(isAcceptedLogin(noCustomer, kPrefix));

  RefreshResponse refresh;
  refresh.set_access_token("at");
  // An access token alone is refused; the answer has to bring a refresh token too.
  EXPECT_FALSE(isAcceptedRefresh(refresh, kPrefix));
  refresh.set_refresh_token("rt2");
  EXPECT_TRUE(isAcceptedRefresh(refresh, kPrefix));

  MeResponse me;
  EXPECT_FALSE(isAcceptedMe(me));
  me.mutable_user()->set_customer_id("c1");
  EXPECT_TRUE(isAcceptedMe(me));
}

}  // namespace
}  // namespace yosk::music::v1
