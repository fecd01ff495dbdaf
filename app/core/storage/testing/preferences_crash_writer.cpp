// Writes preferences in a loop until it is killed: each round sets a counter,
// its text and a padding that both depend on it, flushes, and prints the
// counter once the flush reported it on disk. Used by the crash test.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/async/manual_event_loop.h"
#include "core/storage/durable_windows_preferences_store.h"

using namespace yosk;

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  async::ManualEventLoop loop(std::chrono::system_clock::now());
  auto opened = storage::DurableWindowsPreferencesStore::open(argv[1]);
  loop.runUntilIdle();
  auto store = opened.get();
  std::int64_t n = 0;
  const auto values = store->getAll();
  if (const auto* v = values.find("app.counter")) n = std::get<std::int64_t>(*v);
  for (;;) {
    ++n;
    store->setValue("app.counter", n);
    store->setValue("app.mirror", std::to_string(n));
    store->setValue("app.pad", std::string(4096 + n % 512, static_cast<char>('a' + n % 26)));
    auto flushed = store->flush();
    loop.runUntilIdle();
    if (!flushed.get()) return 2;
    const std::string line = std::to_string(n) + "\n";
    if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 3;
  }
}
