/*
 * Checks the update rules from text to decision: version comparison, parsing of manifest entries,
 * platform lookup, the download address rule and the choice of release host. The broader rules are
 * written as tables whose rows hold an input and the expected result, and a loop streams the input
 * so that a failing row names itself. Everything runs on literals in memory; no test fetches a
 * manifest or shares state with another. The entry tests build on one another in meaning: an entry
 * that parses is well formed, which says nothing yet about its address passing the host rule.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/update/app_version.h"
#include "core/update/release_host.h"
#include "core/update/semver.h"
#include "core/update/update_manifest.h"

namespace yosk::update {
namespace {

using nlohmann::json;

TEST(CompareSemver, AgainstTheAppsOwnVersion) {
  // The rows below are relative to 0.17.1, so a version bump stops the test here instead of
  // failing rows one by one. When the version changes, update this text and the rows around it
  // together: "0.17.2" is newer only while the patch number is 1.
  ASSERT_STREQ(kAppVersion, "0.17.1");
  const struct {
    const char* candidate;
    SemverComparison expected;
  } cases[] = {
      {"0.17.2", SemverComparison::newer},
      {"0.17.1", SemverComparison::equal},
      {"0.17.0", SemverComparison::older},
      {"0.18.0", SemverComparison::newer},
      {"1.0.0", SemverComparison::newer},
      {"0.9.99", SemverComparison::older},  // numeric, not textual order
      {"0.17.10", SemverComparison::newer},
      {"0.17.2+build.7", SemverComparison::newer},
      {"0.17.1+anything", SemverComparison::equal},
      {" 0.17.2 ", SemverComparison::newer},
      {"0.17.2-beta", SemverComparison::malformed},
      {"0.17", SemverComparison::malformed},
      {"0.17.1.1", SemverComparison::malformed},
      {"0.17.", SemverComparison::malformed},
      {"0..1", SemverComparison::malformed},
      {"0.17.-1", SemverComparison::malformed},
      {"0.17.0x2", SemverComparison::malformed},
      {"v0.17.2", SemverComparison::malformed},
      {"0.17. 2", SemverComparison::malformed},
      {"99999999999999999999.0.0", SemverComparison::malformed},
      {"", SemverComparison::malformed},
      {"+0.17.2", SemverComparison::malformed},
  };
  // With one argument the candidate is compared with the app's own version. "0.17.10" counts as
  // newer because 10 > 1 as numbers, and "0.17.1+anything" as equal because the part after "+"
  // takes no part in the order.
  for (const auto& c : cases) EXPECT_EQ(compareSemver(c.candidate), c.expected) << c.candidate;
  // A malformed second version also gives malformed, even though the candidate is well formed.
  EXPECT_EQ(compareSemver("1.0.0", "junk"), SemverComparison::malformed);
}

TEST(UpdateManifestEntry, TryParse) {
  // The unknown "extra" key must not spoil the entry, so a manifest can gain fields without older
  // builds refusing it.
  const auto ok = UpdateManifestEntry::tryParse(
      json{{"version", "1.2.3"}, {"url", "https://x/y"}, {"notes", "n"}, {"extra", 1}});
  ASSERT_TRUE(ok);
  // The outer parentheses are needed: the preprocessor does not treat braces as grouping, so the
  // commas in the initializer would split the macro's arguments.
  EXPECT_EQ(*ok, (UpdateManifestEntry{"1.2.3", "https://x/y", "n"}));
  // Notes of the wrong type are dropped and the entry is kept, unlike a wrong "version" or "url".
  // The version "1" passes as well: parsing asks for non-empty text, and the semver form is judged
  // by compareSemver.
  EXPECT_EQ(UpdateManifestEntry::tryParse(json{{"version", "1"}, {"url", "u"}, {"notes", 5}})->notes,
            std::nullopt);
  // Values that are not objects, then objects with a required field missing, empty or of the wrong
  // type. The number 123 is refused, not converted to text.
  for (const auto& bad : {json::array({1}), json("1.2.3"), json(nullptr), json::object(),
                          json{{"version", "1.2.3"}}, json{{"url", "https://x"}},
                          json{{"version", ""}, {"url", "https://x"}},
                          json{{"version", "1.2.3"}, {"url", ""}},
                          json{{"version", 123}, {"url", "https://x"}}}) {
    EXPECT_FALSE(UpdateManifestEntry::tryParse(bad)) << bad.dump();
  }
}

TEST(UpdateManifest, FromJsonPicksEachPlatform) {
  // Two good entries stand beside two bad ones: "macos" lacks its url and "android" is not an
  // object. A bad entry must cost only its own platform, not the whole manifest.
  const auto m = UpdateManifest::fromJson(json::parse(R"({
    "windows": {"version": "1.0.0", "url": "https://a/w"},
    "macos": {"version": "1.0.0"},
    "android": "nope", "linux": {"version": "9.9.9", "url": "https://a/l"}})"));
  // The assertion comes first because the next line dereferences the optional.
  ASSERT_TRUE(m.entryFor("windows"));
  EXPECT_EQ(m.entryFor("windows")->url, "https://a/w");
  ASSERT_TRUE(m.entryFor("linux"));
  EXPECT_EQ(m.entryFor("linux")->url, "https://a/l");
  EXPECT_FALSE(m.entryFor("macos"));
  EXPECT_FALSE(m.entryFor("android"));
  // A key outside the four known ones reads as no entry, the same answer as for a platform whose
  // entry was refused.
  EXPECT_FALSE(m.entryFor("ios"));
  // A root that is not an object gives a manifest without entries instead of an exception.
  EXPECT_FALSE(UpdateManifest::fromJson(json::array()).entryFor("windows"));
  EXPECT_FALSE(UpdateManifest::fromJson(json::array()).entryFor("linux"));
}

TEST(UpdateManifestEntry, DownloadUrlTrustRule) {
  const std::string host = "releases.yosk.music";
  // The refused rows put the release host where a prefix or substring test would accept it: before
  // a longer domain, in the path, or as user information ahead of "@". The accepted rows vary only
  // what leaves the host the same: letter case, an explicit port 443, a missing path or a query
  // directly after the host.
  const struct {
    const char* url;
    bool trusted;
  } cases[] = {
      {"https://releases.yosk.music/yosk-zuv/YoskSetup-0.17.2.exe", true},
      {"https://releases.yosk.music", true},
      {"HTTPS://Releases.Yosk.Music/x", true},  // scheme and host are case-insensitive
      {"https://releases.yosk.music:443/x", true},
      {"https://releases.yosk.music?x=1", true},
      {"http://releases.yosk.music/x", false},
      {"https://cdn.releases.yosk.music/x", false},  // a subdomain is another host
      {"https://releases.yosk.music.evil.example/x", false},
      {"https://evil.example/releases.yosk.music", false},
      {"https://releases.yosk.music@evil.example/x", false},
      {"https://user@releases.yosk.music/x", false},
      {"https://evil.example\\@releases.yosk.music/", false},  // browsers read "\" as "/"
      {"https://releases.yosk.music%2eevil.example/", false},
      {"https://releases.yosk.music./x", false},
      {"https://releases.yosk.music:99999/x", false},
      {"https://releases.yosk.music:8x/x", false},
      {" https://releases.yosk.music/x", false},
      {"https://releases.yosk.music/a b", false},
      {"https://releases.yosk.músic/x", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"//releases.yosk.music/x", false},
      {"https:///x", false},
      {"ftp://releases.yosk.music/x", false},
  };
  for (const auto& c : cases) {
    // The entry is built directly, without tryParse, so a refusal can come only from the address
    // rule. The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((UpdateManifestEntry{"1.0.0", c.url, {}}.isDownloadUrlTrusted(host)), c.trusted)
        << c.url;
  }
}

TEST(ReleaseHost, BuiltInUnlessAValidOverride) {
  const struct {
    const char* override;
    const char* manifest;
    const char* host;
  } cases[] = {
      {nullptr, "https://releases.yosk.music/yosk-zuv/manifest.json", "releases.yosk.music"},
      {"https://127.0.0.1:8443/", "https://127.0.0.1:8443/yosk-zuv/manifest.json", "127.0.0.1"},
      {"http://127.0.0.1:9000", "http://127.0.0.1:9000/yosk-zuv/manifest.json", "127.0.0.1"},
      {"https://staging.example", "https://staging.example/yosk-zuv/manifest.json",
       "staging.example"},
      // Not taken: plain http off the loopback, a path, junk.
      {"http://staging.example", "https://releases.yosk.music/yosk-zuv/manifest.json",
       "releases.yosk.music"},
      {"https://staging.example/sub", "https://releases.yosk.music/yosk-zuv/manifest.json",
       "releases.yosk.music"},
      {"not a url", "https://releases.yosk.music/yosk-zuv/manifest.json", "releases.yosk.music"},
  };
  for (const auto& c : cases) {
    const auto r = ReleaseHost::resolve(c.override);
    EXPECT_EQ(r.manifestUrl(), c.manifest) << (c.override ? c.override : "none");
    EXPECT_EQ(r.host, c.host);
  }
}

}  // namespace
}  // namespace yosk::update
