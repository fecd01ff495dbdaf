/*
 * Runs two checks on the local machine and turns what happens into a HealthProbeResult. The cache
 * check passes through three layers: the coroutine awaits IoDiagnosticsCacheFilesystem, which uses
 * attempt to turn the adapter's exceptions into failed futures, and the adapter does the file
 * work. Its stages have separate catch blocks, so the reason code tells which stage failed. The
 * decoder check loads one sound under a time limit and shares a single disposal between its
 * clean-up and the token's cancellation handler. In both checks a failed clean-up can lower a pass
 * to degraded but leaves a failure as it was.
 */
#include "features/reporting/health/application/local_health_probes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "core/storage/file_io.h"
#include "core/utils/errors.h"

namespace yosk::health {
namespace {

using S = HealthProbeStatus;
using R = HealthReasonCode;
namespace fileio = storage::fileio;

// Calls f at once, on the caller's thread, and returns a future that is already completed with its
// value or its exception. Since f is done before the return, the callers below may capture their
// arguments by reference.
template <class F>
auto attempt(F f) -> async::Future<decltype(f())> {
  using T = decltype(f());
  try {
    if constexpr (std::is_void_v<T>) {
      f();
      return async::Future<void>::value();
    } else {
      return async::Future<T>::value(f());
    }
  } catch (...) {
    return async::Future<T>::error(std::current_exception());
  }
}

// The token tracks the operation itself, not the raced future, which can end early through
// cancellation while the operation is still going.
template <class T>
async::Future<T> guarded(async::Future<T> f, const std::shared_ptr<HealthCancellationToken>& token) {
  return raceHealthCancellation(token->track(std::move(f)), token);
}

bool sameBytes(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  // The lengths go into the same accumulator as the bytes, so a size difference alone is a
  // mismatch: 32 against 31 bytes gives 32 ^ 31 = 63, which no later OR can bring back to 0.
  std::size_t acc = a.size() ^ b.size();
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) acc |= static_cast<std::size_t>(a[i] ^ b[i]);
  return acc == 0;
}

std::string lower(std::string s) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF, which a plain char above 127 can become.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

std::filesystem::path diagnosticsCacheDirectoryPath(const std::filesystem::path& cacheFolder) {
  return cacheFolder / "diagnostics";
}

// Mode 0700 gives access to the owner alone.
void IoDiagnosticsCacheAdapter::createDirectory(const std::filesystem::path& dir) { fileio::createDirectories(dir, 0700); }
std::vector<std::string> IoDiagnosticsCacheAdapter::listFiles(const std::filesystem::path& dir) {
  return fileio::listRegularFiles(dir);
}
void IoDiagnosticsCacheAdapter::writeNonce(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  // O_TRUNC drops the content of an existing file of that name, so that old bytes beyond the new
  // length cannot be read back. O_CLOEXEC keeps the descriptor out of programs started by exec.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw DiagnosticsCacheWriteException();
  std::exception_ptr first;
  std::size_t written = 0;
  // write may take fewer bytes than asked for: if it takes 20 of 32, the next turn offers the 12
  // from offset 20. A return of 0 counts as a failure, which also keeps the loop from spinning.
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) {
      first = std::make_exception_ptr(DiagnosticsCacheWriteException());
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  // The flush is skipped after a failed write, but close runs in either case so that the
  // descriptor is not leaked. The first failure is the one thrown; a close error counts only if
  // nothing failed before it.
  if (!first && ::fsync(fd) != 0) first = std::make_exception_ptr(DiagnosticsCacheFlushException());
  if (::close(fd) != 0 && !first) first = std::make_exception_ptr(DiagnosticsCacheWriteException());
  if (first) std::rethrow_exception(first);
}
std::vector<std::uint8_t> IoDiagnosticsCacheAdapter::readNonce(const std::filesystem::path& file) {
  return fileio::readAllBytes(file);
}
void IoDiagnosticsCacheAdapter::remove(const std::filesystem::path& file) { fileio::removeIfExists(file); }

async::Future<DiagnosticsCacheDirectory> IoDiagnosticsCacheFilesystem::resolveDiagnosticsDirectory(
    const std::filesystem::path& cacheFolder) {
  return attempt([&] {
    // Without this test an empty folder would give the relative path "diagnostics", and the probe
    // would work in the process's current directory.
    if (cacheFolder.empty()) throw StateError("no track cache folder");
    return DiagnosticsCacheDirectory{diagnosticsCacheDirectoryPath(cacheFolder)};
  });
}
async::Future<void> IoDiagnosticsCacheFilesystem::createDirectory(const DiagnosticsCacheDirectory& dir) {
  return attempt([&] { adapter_->createDirectory(dir.path); });
}
async::Future<std::vector<DiagnosticsCacheFile>> IoDiagnosticsCacheFilesystem::listFiles(const DiagnosticsCacheDirectory& dir) {
  return attempt([&] {
    std::vector<DiagnosticsCacheFile> out;
    for (auto& name : adapter_->listFiles(dir.path)) out.push_back({dir, name});
    return out;
  });
}
async::Future<void> IoDiagnosticsCacheFilesystem::writeNonce(const DiagnosticsCacheFile& file, std::vector<std::uint8_t> bytes) {
  return attempt([&] { adapter_->writeNonce(file.path(), bytes); });
}
async::Future<std::vector<std::uint8_t>> IoDiagnosticsCacheFilesystem::readNonce(const DiagnosticsCacheFile& file) {
  return attempt([&] { return adapter_->readNonce(file.path()); });
}
async::Future<void> IoDiagnosticsCacheFilesystem::remove(const DiagnosticsCacheFile& file) {
  return attempt([&] { adapter_->remove(file.path()); });
}
async::Future<std::optional<std::uint64_t>> IoDiagnosticsCacheFilesystem::availableBytes(const DiagnosticsCacheDirectory& dir) {
  return attempt([&] { return adapter_->availableBytes(dir.path); });
}

// The stages run in a fixed order: make the folder, sweep leftovers, ask for free space, write,
// read back, remove. The probe object has to live until the future completes, because random_ is
// read through it after suspensions.
async::Future<HealthProbeResult> CacheDiskHealthProbe::run(const HealthProbeContext& context,
                                                           std::shared_ptr<HealthCancellationToken> token) {
  const auto started = systemHealthNow();
  const auto kind = HealthProbeKind::cacheReadWrite;
  auto fs = fs_;
  if (token->isCancelled()) co_return cancelledProbeResult(kind, started);
  try {
    DiagnosticsCacheDirectory dir;
    try {
      auto resolving = guarded(fs->resolveDiagnosticsDirectory(context.trackCacheFolder), token);
      dir = co_await resolving;
      auto creating = guarded(fs->createDirectory(dir), token);
      co_await creating;
    } catch (...) {
      co_return probeResult(kind, R::cachePathUnavailable, started, S::fail);
    }
    // Collects failures of both the sweep and the final removal; neither stops the check, and the
    // flag is looked at only once the result is known.
    bool cleanupFailed = false;
    try {
      auto listing = guarded(fs->listFiles(dir), token);
      const auto files = co_await listing;
      for (const auto& f : files) {
        // rfind with position 0 matches only at the start of the name, so files in the folder that
        // lack the prefix are left alone.
        if (f.name.rfind(kHealthNoncePrefix, 0) != 0) continue;
        // A try block for each file lets the sweep go on to the next leftover when one cannot be
        // removed.
        try {
          auto removing = guarded(fs->remove(f), token);
          co_await removing;
        } catch (...) {
          cleanupFailed = true;
        }
      }
    } catch (...) {
      cleanupFailed = true;
    }
    std::vector<std::uint8_t> nonce(32);
    for (auto& b : nonce) b = static_cast<std::uint8_t>(random_.nextInt(256));
    try {
      auto asking = guarded(fs->availableBytes(dir), token);
      const auto available = co_await asking;
      // No value means the free space is unknown, and the check goes on. With a value, 31 bytes
      // are too few for the 32-byte nonce and exactly 32 are enough.
      if (available && *available < nonce.size()) co_return probeResult(kind, R::cacheInsufficientSpace, started, S::fail);
    } catch (...) {
      co_return probeResult(kind, R::cachePathUnavailable, started, S::fail);
    }
    // The last cancellation test before the nonce file exists, so returning here leaves nothing to
    // remove.
    if (token->isCancelled()) co_return cancelledProbeResult(kind, started);
    // The prefix is what lets a later run's sweep find this file if it is left behind.
    const auto file = fs->nonceFile(dir, kHealthNoncePrefix + std::to_string(random_.nextInt(2'147'483'647u) ) + ".tmp");
    std::optional<HealthProbeResult> result;
    try {
      auto writing = guarded(fs->writeNonce(file, nonce), token);
      co_await writing;
    } catch (const DiagnosticsCacheFlushException&) {
      // Has to stand before the catch-all, which would otherwise report a failed flush as a failed
      // write.
      result = probeResult(kind, R::cacheFlushFailed, started, S::fail);
    } catch (...) {
      result = probeResult(kind, R::cacheWriteFailed, started, S::fail);
    }
    // Reading back makes sense only after a complete write and flush; an earlier failure keeps its
    // own reason.
    if (!result) {
      try {
        auto reading = guarded(fs->readNonce(file), token);
        const auto back = co_await reading;
        result = sameBytes(back, nonce) ? probeResult(kind, R::ok, started, S::pass)
                                        : probeResult(kind, R::cacheContentMismatch, started, S::fail);
      } catch (...) {
        result = probeResult(kind, R::cacheReadFailed, started, S::fail);
      }
    }
    try {
      // Runs after failures too, since a failed write can leave a partial file. It is tracked but
      // not raced against the token, so a cancellation does not cut the wait for the removal
      // short.
      auto removing = token->track(fs->remove(file));
      co_await removing;
    } catch (...) {
      cleanupFailed = true;
    }
    // Only a pass is lowered, so that a leftover file never hides the reason of a real failure.
    if (result->status() == S::pass && cleanupFailed) result = result->copyWith(R::cacheCleanupFailed, S::degraded);
    co_return *result;
  } catch (const HealthOperationCancelled&) {
    co_return cancelledProbeResult(kind, started);
  } catch (...) {
    co_return probeResult(kind, R::probeInternalError, started, S::fail);
  }
}

async::Future<HealthProbeResult> DecoderHealthProbe::run(const HealthProbeContext& context,
                                                         std::shared_ptr<HealthCancellationToken> token) {
  const auto started = systemHealthNow();
  const auto kind = HealthProbeKind::localDecoder;
  // Comes before the cancellation test and the factory: a player that is about to play gets no
  // second sound loaded beside it, and the answer is skipped even if the token is cancelled.
  if (context.playerIntendsToPlay) co_return probeResult(kind, R::decoderBusy, started, S::skipped);
  if (token->isCancelled()) co_return cancelledProbeResult(kind, started);
  // Copied because it is used after a suspension, when the context reference may no longer be
  // valid.
  auto logger = context.logger;
  std::shared_ptr<HealthDecoderSmokeAdapter> adapter;
  try {
    // A missing factory and a null adapter both become exceptions, so the handler below reports
    // them as decoderInitFailed along with errors from the factory itself.
    if (!context.decoderSmokeAdapterFactory) throw StateError("no decoder smoke adapter factory");
    adapter = context.decoderSmokeAdapterFactory();
    if (!adapter) throw StateError("no decoder smoke adapter");
  } catch (const std::exception& e) {
    if (logger) logger->warn("health.decoder", "decoder smoke adapter could not be created", logging::LoggedError(e));
    co_return probeResult(kind, R::decoderInitFailed, started, S::fail);
  }
  // One disposal serves the cancellation handler and the clean-up.
  auto disposal = std::make_shared<std::optional<async::Future<void>>>();
  // The first call starts the disposal and stores its future; later calls get that same future, so
  // the adapter is disposed once whichever side asks first. An exception thrown directly by
  // dispose is stored as a failed future.
  auto disposeOnce = [adapter, disposal, token]() -> async::Future<void> {
    if (!*disposal) {
      async::Future<void> f = async::Future<void>::value();
      try {
        f = adapter->dispose();
      } catch (...) {
        f = async::Future<void>::error(std::current_exception());
      }
      *disposal = token->track(f);
    }
    return **disposal;
  };
  // Registered before the load starts, so that a cancellation during the load begins the disposal
  // without waiting for this coroutine to resume.
  auto registration = token->registerCancellationHandler(std::function<async::Future<void>()>(disposeOnce));
  std::optional<HealthProbeResult> result;
  try {
    // The time limit is put around the race, so the wait ends with whichever comes first: the
    // load, the cancellation or stepBound.
    auto loading = raceHealthCancellation(token->track(adapter->loadMutedAsset()), token).timeout(context.stepBound);
    co_await loading;
    result = probeResult(kind, R::ok, started, S::pass);
  } catch (const HealthOperationCancelled&) {
    result = cancelledProbeResult(kind, started);
  } catch (const TimeoutError&) {
    result = probeResult(kind, R::decoderTimedOut, started, S::fail);
  } catch (const std::exception& e) {
    if (logger) logger->warn("health.decoder", "decoder smoke load failed", logging::LoggedError(e));
    // A message counts as a missing asset only if it has "asset" and one of the three phrases.
    // "Asset unable to load" does; "codec not found" lacks "asset" and stays decoderLoadFailed.
    const auto text = lower(e.what());
    const bool missing = text.find("asset") != std::string::npos &&
                         (text.find("missing") != std::string::npos || text.find("not found") != std::string::npos ||
                          text.find("unable to load") != std::string::npos);
    result = probeResult(kind, missing ? R::decoderAssetMissing : R::decoderLoadFailed, started, S::fail);
  } catch (...) {
    result = probeResult(kind, R::decoderLoadFailed, started, S::fail);
  }
  try {
    // If the cancellation handler has already begun the disposal, this waits for that one.
    auto disposing = disposeOnce();
    co_await disposing;
  } catch (...) {
    if (!result || result->status() == S::pass) result = probeResult(kind, R::decoderLoadFailed, started, S::degraded);
  }
  // Kept until the disposal has ended, so the handler is in place for as long as the adapter is in
  // use.
  registration.dispose();
  if (!result) result = probeResult(kind, R::decoderInitFailed, started, S::fail);
  co_return *result;
}

}  // namespace yosk::health
