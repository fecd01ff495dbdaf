/*
 * Runs the trust bundle at chosen points in time and with altered assets, and counts which anchors
 * survive. The shipped assets are loaded for real, so replacing a certificate without updating its
 * digests fails here. The last test covers the PEM decoder that the digest check depends on.
 */
#include "core/network/audio/audio_trust.h"

#include <gtest/gtest.h>

#include <date/date.h>

#include "core/utils/errors.h"

namespace yosk::network {
namespace {

using namespace date::literals;
// A moment inside both validity windows, so that dates play no part in the tests that use it.
const auto kMid2030 = date::sys_days(2030_y / 6 / 1);

TEST(AudioTrust, ShippedAnchorsMatchTheirDigestsAndBothAreTrusted) {
  PlatformTrustBundle bundle;
  auto context = bundle.createSecurityContext(kMid2030);
  EXPECT_TRUE(context.trustSystemRoots);
  ASSERT_EQ(context.trustedCertificatesPem.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& anchor = audioTrustAnchors()[i];
    // Comparing by index also fixes that trusted certificates keep the order of the anchors.
    EXPECT_EQ(context.trustedCertificatesPem[i], *bundledAssetLoader()(anchor.assetPath));
    EXPECT_EQ(sha256Hex(decodePemCertificate(context.trustedCertificatesPem[i])), anchor.certificateSha256);
  }
}

TEST(AudioTrust, AnchorsOutsideTheirValidityAreSkipped) {
  PlatformTrustBundle bundle;
  struct Case {
    std::chrono::system_clock::time_point now;
    std::size_t trusted;
  };
  // The two boundary rows expect 2, which holds only while both ends of a window are inclusive.
  const Case cases[] = {
      {date::sys_days(2012_y / 1 / 1), 1},                            // before Amazon's start
      {date::sys_days(2015_y / 5 / 26), 2},                           // Amazon's first instant
      {date::sys_days(2037_y / 12 / 31) + std::chrono::hours(23) + std::chrono::minutes(59) +
           std::chrono::seconds(59), 2},                              // Starfield's last instant
      {date::sys_days(2038_y / 1 / 1), 1},                            // Starfield ended
      {date::sys_days(2038_y / 1 / 17) + std::chrono::seconds(1), 0}, // both ended
      {date::sys_days(2009_y / 1 / 1), 0},                            // neither begun
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bundle.createSecurityContext(c.now).trustedCertificatesPem.size(), c.trusted)
        << date::format("%F %T", c.now);
  }
}

TEST(AudioTrust, AOneByteDifferenceOrAMissingAssetIsNotTrusted) {
  // Fails each anchor in a different way: one bit flipped in the Amazon file breaks its digest,
  // and the Starfield file is reported as absent. With both gone the list must be empty.
  auto tampered = [](const std::string& path) -> std::optional<std::string> {
    auto bytes = bundledAssetLoader()(path);
    if (bytes && path.find("amazon") != std::string::npos) (*bytes)[bytes->size() - 2] ^= 0x01;
    if (path.find("starfield") != std::string::npos) return std::nullopt;
    return bytes;
  };
  PlatformTrustBundle bundle(tampered);
  EXPECT_TRUE(bundle.createSecurityContext(kMid2030).trustedCertificatesPem.empty());

  // Same file digest but a certificate digest that does not match: skipped too.
  auto anchors = audioTrustAnchors();
  // The file digest still matches, so only the certificate comparison can reject this anchor; the
  // other one remains and the count is 1.
  anchors[0].certificateSha256 = std::string(64, '0');
  PlatformTrustBundle wrongFingerprint(bundledAssetLoader(), anchors);
  EXPECT_EQ(wrongFingerprint.createSecurityContext(kMid2030).trustedCertificatesPem.size(), 1u);
}

TEST(AudioTrust, PemDecoding) {
  // A body of nothing but whitespace is an error, not an empty certificate.
  EXPECT_THROW(decodePemCertificate("-----BEGIN CERTIFICATE-----\n \n-----END CERTIFICATE-----\n"), FormatError);
  EXPECT_THROW(decodePemCertificate("-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n"), FormatError);
  // Spaces and carriage returns inside the body are ignored: "YW Jj" is read as "YWJj", which
  // decodes to "abc".
  EXPECT_EQ(decodePemCertificate("-----BEGIN CERTIFICATE-----\r\nYW Jj\r\n-----END CERTIFICATE-----\r\n"), "abc");
  // The body is standard padded base64, as PEM writers (and OpenSSL's reader) have it.
  EXPECT_EQ(decodePemCertificate("-----BEGIN CERTIFICATE-----\nYWI=\n-----END CERTIFICATE-----\n"), "ab");
  // Three characters without the padding sign are refused, although "YWI=" above is accepted.
  EXPECT_THROW(decodePemCertificate("-----BEGIN CERTIFICATE-----\nYWI\n-----END CERTIFICATE-----\n"), FormatError);
  // The hyphen belongs to the URL-safe base64 alphabet, which is not accepted here.
  EXPECT_THROW(decodePemCertificate("-----BEGIN CERTIFICATE-----\nYW-I\n-----END CERTIFICATE-----\n"), FormatError);
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace yosk::network
