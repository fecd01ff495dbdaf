// The activation hand-off a second start sends to the owner. The input is a
// difference applied to the one valid message (the owner's record with the
// sender's session), and its length the message's: the owner accepts exactly
// the valid message, from its own user and session, and nothing near it.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "host/single_instance_guard.h"

namespace fs = std::filesystem;
namespace h = yosk::host;

namespace {

struct Owner {
  fs::path root = fs::temp_directory_path() / ("activation-fuzz-" + std::to_string(::getpid()));
  h::SingleInstanceGuard guard{h::SingleInstanceGuard::Folders{root / "data", root / "runtime"}};
  std::vector<std::uint8_t> valid;
  std::uint32_t session = h::sessionIdOf(::getpid());

  Owner() {
    if (guard.Acquire("fuzz") != h::SingleInstanceResult::acquired) std::abort();
    std::ifstream in(guard.mappingName(), std::ios::binary);
    valid.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (valid.size() != h::kActivationRecordSize) std::abort();
    // The message carries the sender's session where the record says "ready".
    for (int i = 0; i < 4; ++i) valid[8 + i] = static_cast<std::uint8_t>(session >> (8 * i));
  }
  ~Owner() {
    guard.Release();
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Owner owner;
  std::vector<std::uint8_t> message(size);
  bool changed = size != owner.valid.size();
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t base = i < owner.valid.size() ? owner.valid[i] : 0;
    message[i] = base ^ data[i];
    changed = changed || data[i] != 0;
  }
  const h::ActivationPeer self{static_cast<std::uint32_t>(::geteuid()), owner.session};
  if (h::validateActivationMessage(self, message.data(), message.size()) == changed) std::abort();
  const h::ActivationPeer otherUser{self.uid + 1, self.session};
  const h::ActivationPeer otherSession{self.uid, self.session + 1};
  if (h::validateActivationMessage(otherUser, message.data(), message.size()) ||
      h::validateActivationMessage(otherSession, message.data(), message.size())) {
    std::abort();
  }
  return 0;
}
