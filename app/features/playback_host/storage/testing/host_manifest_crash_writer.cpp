// Commits host manifest generations in a loop until it is killed: each one
// with a new descriptor generation whose content depends on the number, and
// prints the number once the commit reported it durable. Used by the crash
// test.
#include <unistd.h>

#include <string>

#include "core/async/manual_event_loop.h"
#include "features/playback_host/storage/host_manifest_store.h"
#include "features/playback_host/storage/testing/host_area_fixtures.h"

using namespace yosk;
using namespace yosk::playback_host;

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  async::ManualEventLoop loop(std::chrono::system_clock::now());
  HostManifestStore store(argv[1]);
  HostGenerationFiles files(argv[1]);
  auto listing = files.listArtifacts();
  loop.runUntilIdle();
  std::int64_t n = HostGenerationFiles::highestManifestGeneration(listing.get());
  for (;;) {
    ++n;
    const std::vector descriptors{testing::testDescriptor("p1", 1, "p1"), testing::crashDescriptor(n)};
    auto committed = store.commit(descriptors, testing::testManifest(n, descriptors));
    loop.runUntilIdle();
    if (committed.hasError()) return 2;
    const std::string line = std::to_string(n) + "\n";
    if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 3;
  }
}
