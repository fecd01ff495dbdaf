// The probe and the audio client against a loopback TLS server whose
// certificates are made at test time with the openssl command line.
#include "core/network/audio/audio_tls_probe.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSslKey>
#include <QTcpServer>
#include <QTemporaryDir>

#include "core/network/audio/audio_http_client.h"
#include "core/network/testing/loopback_http_server.h"
#include "core/network/testing/qt_test_support.h"
#include "core/network/http/transport_errors.h"

namespace yosk::network {
namespace {

using namespace std::chrono_literals;
using testing::await;
using testing::enter;

// Gives an empty string when the file can't be opened, so a missing certificate shows up later as
// a failed trust check and not as an error here.
std::string readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

// Shares one directory of generated certificates among all tests of the suite, while each test
// gets its own event loop. The helpers build the two sides of a handshake from it: what the server
// presents and what the client trusts.
class AudioTlsTest : public ::testing::Test {
 protected:
  // Runs once before the first test, because generating keys and certificates for each test would
  // be repeated work. The Qt application is set up first, and a non-zero exit status of the
  // generator fails the suite's setup.
  static void SetUpTestSuite() {
    testing::qtApp();
    dir_ = new QTemporaryDir();
    const std::string command = std::string(YOSK_MAKE_TEST_CERTS) + " " + dir_->path().toStdString() + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << "certificate generation failed";
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static QString file(const QString& name) { return dir_->filePath(name); }

  // A TLS server presenting `chain` (leaf first) with the leaf's key.
  static QSslConfiguration serverConfig(const QString& leaf, const QString& chainFile) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificateChain(QSslCertificate::fromPath(file(chainFile)));
    QFile key(file(leaf + ".key"));
    key.open(QIODevice::ReadOnly);
    // The key is parsed as an elliptic-curve key, so the generated leaf keys must stay EC; a key
    // of another algorithm would load as null.
    config.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
    // The server asks for no client certificate; only the client's check of the server is under
    // test.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    return config;
  }

  // Stands for a platform that does not know the test root: system roots on, nothing added.
  SecurityContext platformWithout() { return SecurityContext{true, {}}; }
  // Differs from the context above only by the added test root, so a different outcome between the
  // two probes comes from that root.
  SecurityContext pinned() { return SecurityContext{true, {readFile(file("pinned_root.pem"))}}; }

  async::QtEventLoop loop;
  static inline QTemporaryDir* dir_ = nullptr;
};

struct ProbeCase {
  const char* name;
  const char* leaf;
  const char* chain;  // file presented by the server
  AudioTlsFailureCategory category;
};

// Takes each case through the whole path: system probe, pinned probe, evidence, category. In the
// first row the system probe is rejected and the pinned one succeeds, which gives
// missingKnownRoot. The rows with "valid" and "foreign" use the same leaf twice and change only
// the presented chain, which alone moves the category.
TEST_F(AudioTlsTest, DiagnosisOfEachRejectedServer) {
  using C = AudioTlsFailureCategory;
  const ProbeCase cases[] = {
      {"valid under the pinned root, unknown to the platform", "valid", "valid_chain.pem", C::missingKnownRoot},
      {"expired", "expired", "expired_chain.pem", C::wrongSystemTime},
      {"not yet valid", "future", "future_chain.pem", C::wrongSystemTime},
      {"wrong host", "wrong_host", "wrong_host_chain.pem", C::hostnameMismatch},
      {"missing intermediate", "valid", "valid.pem", C::missingIntermediate},
      {"unknown issuer", "foreign", "foreign.pem", C::unclassifiedTlsFailure},
      {"interception by a proxy with its own root", "foreign", "foreign_chain.pem", C::suspectedTlsInterception},
  };
  for (const auto& c : cases) {
    // A fresh server per case, since the certificate is fixed when the server is built.
    testing::LoopbackHttpServer server([](auto&, auto x) { x->respond(200, {}, "ok"); },
                                       serverConfig(c.leaf, c.chain));
    auto probe = makeQtAudioTlsProbe(platformWithout(), pinned());
    // The path in the URI has no influence on the probe, which keeps just the host and port.
    auto evidence = enter([&] { return probe->evidenceFor(server.baseUrl() + "/track.mp3"); });
    ASSERT_TRUE(await(evidence)) << c.name;
    EXPECT_EQ(classifyAudioTlsFailure(evidence.get()), c.category)
        << c.name << ": got " << audioTlsFailureCategoryName(classifyAudioTlsFailure(evidence.get()));
  }
}

TEST_F(AudioTlsTest, AHostThePlatformTrustsGivesNoEvidence) {
  testing::LoopbackHttpServer server([](auto&, auto x) { x->respond(200, {}, "ok"); },
                                     serverConfig("valid", "valid_chain.pem"));
  // Plays a platform that already knows the test root: system roots are off and the root is the
  // sole trusted certificate, so the result does not depend on the machine's own store.
  SecurityContext platformWith{false, {readFile(file("pinned_root.pem"))}};
  auto probe = makeQtAudioTlsProbe(platformWith, pinned());
  auto system = enter([&] { return probe->probeSystem({"localhost", server.port()}); });
  ASSERT_TRUE(await(system));
  EXPECT_EQ(system.get(), AudioTlsProbeResult::succeeded);
  auto evidence = enter([&] { return probe->evidenceFor(server.baseUrl()); });
  ASSERT_TRUE(await(evidence));
  EXPECT_EQ(evidence.get(), std::nullopt);
  // Having no evidence is not a category of its own; it falls into the unclassified one.
  EXPECT_EQ(classifyAudioTlsFailure(evidence.get()), AudioTlsFailureCategory::unclassifiedTlsFailure);
}

// Puts the same expired server before both probes. The system side folds the reason into a plain
// rejection, while the pinned side keeps it as wrongSystemTime.
TEST_F(AudioTlsTest, TheSystemProbeOnlySaysRejected) {
  testing::LoopbackHttpServer server([](auto&, auto x) { x->respond(200, {}, "ok"); },
                                     serverConfig("expired", "expired_chain.pem"));
  // The system context trusts the root here, so the expired certificate is the reason for the
  // rejection and not an unknown issuer.
  auto probe = makeQtAudioTlsProbe(SecurityContext{false, {readFile(file("pinned_root.pem"))}}, pinned());
  auto system = enter([&] { return probe->probeSystem({"localhost", server.port()}); });
  auto pinnedResult = enter([&] { return probe->probePinned({"localhost", server.port()}); });
  ASSERT_TRUE(await(system) && await(pinnedResult));
  EXPECT_EQ(system.get(), AudioTlsProbeResult::rejected);
  EXPECT_EQ(pinnedResult.get(), AudioTlsProbeResult::wrongSystemTime);
}

TEST_F(AudioTlsTest, AnUnreachableHostIsInconclusiveAndGivesNoEvidence) {
  QTcpServer silent;  // accepts, never answers the handshake
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  // The short limit ends the wait after 300 ms instead of the default 3000 ms; without a limit the
  // handshake would stay pending.
  auto probe = makeQtAudioTlsProbe(platformWithout(), pinned(), 300ms);
  auto system = enter([&] { return probe->probeSystem({"localhost", silent.serverPort()}); });
  ASSERT_TRUE(await(system));
  EXPECT_EQ(system.get(), AudioTlsProbeResult::inconclusive);
  // The system attempt is inconclusive again, so the diagnosis ends without trying the pinned
  // context.
  auto evidence = enter([&] { return probe->evidenceFor("https://localhost:" + std::to_string(silent.serverPort())); });
  ASSERT_TRUE(await(evidence));
  EXPECT_EQ(evidence.get(), std::nullopt);
}

TEST_F(AudioTlsTest, AudioClientTrustsAVerifiedAnchorAndOnlyHttps) {
  testing::LoopbackHttpServer server([](auto&, auto x) { x->respond(200, {{"Content-Type", "audio/mpeg"}}, "ID3"); },
                                     serverConfig("valid", "valid_chain.pem"));
  const std::string root = readFile(file("pinned_root.pem"));
  const auto now = std::chrono::system_clock::now();
  // Both digests are computed from the generated root, one over the decoded certificate and one
  // over the PEM text. The window reaches a day to either side of now, so the anchor passes all
  // checks of the trust bundle.
  AudioTrustAnchor anchor{"assets/certs/test_root.pem", sha256Hex(decodePemCertificate(root)), sha256Hex(root),
                          now - 24h, now + 24h};
  auto loader = [root](const std::string& path) -> std::optional<std::string> {
    if (path == "assets/certs/test_root.pem") return root;
    return std::nullopt;
  };
  auto created = enter([&] { return createAudioHttpClient(PlatformTrustBundle(loader, {anchor})); });
  ASSERT_TRUE(await(created));
  auto client = created.get();
  auto response = enter([&] { return client->send(HttpRequest{"GET", server.baseUrl() + "/a.mp3", {}, "", {}}); });
  ASSERT_TRUE(await(response));
  ASSERT_FALSE(response.hasError()) << testing::UncaughtMessage(response.errorPtr());
  EXPECT_EQ(response.get().status, 200);

  // The expected ArgumentError shows that the plain http scheme is what the client refuses, as
  // opposed to a failed connection to port 1.
  auto plain = enter([&] { return client->send(HttpRequest{"GET", "http://localhost:1/a.mp3", {}, "", {}}); });
  ASSERT_TRUE(await(plain));
  EXPECT_TRUE(async::isError<ArgumentError>(plain.errorPtr()));

  // The same root with a digest that does not match is not trusted.
  anchor.fileSha256 = std::string(64, 'f');
  // Creating the client still succeeds, because a mismatched anchor is skipped and the platform's
  // roots remain. The refusal appears only when a request meets the server's certificate.
  auto untrusting = enter([&] { return createAudioHttpClient(PlatformTrustBundle(loader, {anchor})); });
  ASSERT_TRUE(await(untrusting));
  auto refused = enter([&] {
    return untrusting.get()->send(HttpRequest{"GET", server.baseUrl() + "/a.mp3", {}, "", {}});
  });
  ASSERT_TRUE(await(refused));
  EXPECT_TRUE(async::isError<TlsHandshakeError>(refused.errorPtr()));
}

}  // namespace
}  // namespace yosk::network
