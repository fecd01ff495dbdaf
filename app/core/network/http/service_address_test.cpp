/*
 * Checks how the service address and the extra root follow their environment variables. ScopedEnv
 * sets or removes a variable for one block and puts the earlier state back, so the cases do not
 * affect each other; this works because the tested functions read the environment on each call.
 */
#include "core/network/http/service_address.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/utils/errors.h"

namespace yosk::network {
namespace {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied into a string because the pointer from getenv may become invalid once setenv or
    // unsetenv runs.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; the tests pass constants.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(ServiceAddress, BuiltInUnlessOverriddenAndAlwaysAnOrigin) {
  {
    ScopedEnv env(kServiceUrlVariable, nullptr);
    EXPECT_EQ(apiBaseUri().text(), kBuiltInServiceBaseUrl);
  }
  // Path, query and fragment are dropped, the host becomes lower case, and only a port that was
  // written is kept.
  const std::pair<const char*, const char*> accepted[] = {
      {"https://api.staging.example/v1/path?x=1#f", "https://api.staging.example"},
      {"https://API.example:8443/", "https://api.example:8443"},
      {"http://127.0.0.1:50051", "http://127.0.0.1:50051"},
      {"http://localhost:8080/x", "http://localhost:8080"},
      {"http://[::1]:9000", "http://[::1]:9000"},
  };
  for (auto [value, origin] : accepted) {
    ScopedEnv env(kServiceUrlVariable, value);
    EXPECT_EQ(apiBaseUri().text(), origin) << value;
  }
  // Tokens never travel in the clear beyond this machine.
  for (const char* value : {"http://api.example", "http://127.0.0.1.nip.example", "http://127.attacker.example:80",
                            "ftp://api.example", "api.example", "https://", "https://a b"}) {
    ScopedEnv env(kServiceUrlVariable, value);
    EXPECT_THROW(apiBaseUri(), ArgumentError) << value;
  }
}

TEST(ServiceAddress, ExtraRootOnlyFromItsOwnVariableAndOnlyACertificate) {
  {
    ScopedEnv env(kExtraRootCertVariable, nullptr);
    EXPECT_EQ(extraTrustedRootPem(), std::nullopt);
    EXPECT_TRUE(systemSecurityContext().trustedCertificatesPem.empty());
  }
  const std::string dir = ::testing::TempDir();
  const std::string good = dir + "/extra_root.pem";
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // read.
  std::ofstream(good) << "-----BEGIN CERTIFICATE-----\nYWJj\n-----END CERTIFICATE-----\n";
  const std::string bad = dir + "/not_a_cert.txt";
  std::ofstream(bad) << "hello";
  {
    ScopedEnv env(kExtraRootCertVariable, good.c_str());
    EXPECT_TRUE(extraTrustedRootPem().has_value());
    EXPECT_TRUE(systemSecurityContext().trustSystemRoots);
    EXPECT_EQ(systemSecurityContext().trustedCertificatesPem.size(), 1u);
  }
  for (const std::string& path : {bad, dir + "/missing.pem"}) {
    ScopedEnv env(kExtraRootCertVariable, path.c_str());
    EXPECT_THROW(extraTrustedRootPem(), ArgumentError) << path;
  }
}

}  // namespace
}  // namespace yosk::network
