/*
 * Runs sha256Hex over a table of inputs with known digests: no bytes, short text, a longer message
 * and bytes that are not text.
 */
#include "core/utils/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace yosk::utils {
namespace {

// Digests from FIPS 180-2's examples and from sha256sum.
TEST(Sha256, GivesTheLowerCaseHexDigest) {
  struct Case {
    std::string bytes;
    std::string digest;
  };
  // The last row passes its length of 2 because a plain literal would end at the zero byte; it
  // shows that hashing goes by size and not by terminator. PrintToString keeps such bytes readable
  // in a failure message.
  const std::vector<Case> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string("\0\xFF", 2), "06eb7d6a69ee19e5fbdf749018d3d2abfa04bcbd1365db312eb86dc7169389b8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sha256Hex(c.bytes), c.digest) << testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace yosk::utils
