/*
 * Turns an address or asset path into a source and makes the address that its message carries. The
 * factory picks the kind from the address text alone; setup() then ties the source to its player
 * and, for assets and streams, finds the address to play asynchronously. toMessage() reads what
 * setup() stored, so the future of setup() has to complete first. Assets go through a replaceable
 * process-wide reader into the cache folder, where the copy is compared with the asset's bytes on
 * each setup.
 */
#include "quenza/audio_source.h"
#include "core/utils/ascii.h"


#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "core/platform/paths/app_folders.h"
#include "core/storage/durable_file_replace.h"
#include "core/storage/file_io.h"
#include "core/storage/file_system_error.h"
#include "core/utils/errors.h"
#include "core/utils/uuid.h"
#include "quenza/audio_player.h"
#include "quenza/proxy_http_server.h"

#ifndef YOSK_BUILTIN_ASSET_DIR
#define YOSK_BUILTIN_ASSET_DIR "app"
#endif
#ifndef YOSK_GENERATED_ASSET_DIR
// Without a definition of its own the generated folder is the built-in one, and the default reader
// looks in the same place twice.
#define YOSK_GENERATED_ASSET_DIR YOSK_BUILTIN_ASSET_DIR
#endif

namespace yosk::quenza {
namespace {

struct ParsedUri {
  std::string scheme, path, fragment;
};

ParsedUri parse(const std::string& uri) {
  ParsedUri p;
  auto colon = uri.find(':');
  // A colon behind the first '/', '?' or '#' is part of the path: "a/b:c" has no scheme and is
  // kept whole.
  if (colon == std::string::npos || uri.find_first_of("/?#") < colon) {
    p.path = uri;
  } else {
    p.scheme = uri.substr(0, colon);
    std::string rest = uri.substr(colon + 1);
    if (rest.rfind("//", 0) == 0) {
      auto slash = rest.find_first_of("/?#", 2);
      rest = slash == std::string::npos ? "" : rest.substr(slash);
    }
    // The fragment is cut off before the query, because a '?' behind the '#' belongs to the
    // fragment.
    auto hash = rest.find('#');
    if (hash != std::string::npos) {
      p.fragment = rest.substr(hash + 1);
      rest = rest.substr(0, hash);
    }
    auto q = rest.find('?');
    p.path = q == std::string::npos ? rest : rest.substr(0, q);
  }
  p.scheme = asciiLower(p.scheme);
  return p;
}

// Only `s` is lowered, so `suffix` must be passed in lower case.
bool endsWith(std::string s, const std::string& suffix) {
  s = asciiLower(s);
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Unable to load asset: " + path.filename().string());
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// libmpv opens what the asset folders hold: every folder from the app's cache
// folder down is made 0700, and one that is a link, belongs to another user or
// is open to the group or others is refused.
void requirePrivateFolder(const std::filesystem::path& folder) {
  // A folder that exists already is not an error here and its mode is not corrected; the checks
  // below decide. Mode 0750, for example, leaves 050 under the mask 077 and is refused.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) storage::throwLastError("create folder", folder);
  struct stat st {};
  // lstat looks at the link itself, so a link to a private folder still fails S_ISDIR.
  if (::lstat(folder.c_str(), &st) != 0) storage::throwLastError("stat", folder);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    throw StateError("The asset cache folder is not private to this user.");
}

AssetReader& assetReader() {
  // The sounds are made at build time into the build tree; every other asset
  // is a file of the source tree.
  static AssetReader reader = [](const std::string& assetPath) {
    const auto made = std::filesystem::path(YOSK_GENERATED_ASSET_DIR) / assetPath;
    if (storage::fileio::isRegularFile(made)) return readFile(made);
    return readFile(std::filesystem::path(YOSK_BUILTIN_ASSET_DIR) / assetPath);
  };
  return reader;
}

}  // namespace

std::string randomUuid() { return utils::Uuid::v4().toString(); }

void setAssetReader(AssetReader reader) { assetReader() = std::move(reader); }

void setAssetRoot(const std::string& root) {
  // Replaces the whole default reader, so the generated folder is no longer tried.
  setAssetReader([base = std::filesystem::path(root)](const std::string& assetPath) { return readFile(base / assetPath); });
}

async::Future<std::filesystem::path> cachedAssetFile(std::string assetPath) {
  const std::filesystem::path appCache = platform::appCacheDirectory();
  std::filesystem::path file = appCache / "quenza_cache" / "assets";
  for (auto& part : std::filesystem::path(assetPath)) {
    // Checked part by part before anything is read or created: "assets/../x" stops at its second
    // part, an absolute path at its first, and a trailing slash at the empty last part.
    if (part == ".." || part == "." || part.empty() || part == "/")
      throw ArgumentError("asset path must stay inside the asset folder");
    file /= part;
  }
  // Read before the folders are made, so a missing asset leaves nothing behind in the cache.
  auto bytes = assetReader()(assetPath);
  storage::fileio::createDirectories(appCache.parent_path(), 0700);
  std::filesystem::path folder = appCache;
  requirePrivateFolder(folder);
  // Goes from parent to child, since mkdir makes one level at a time and a folder must be accepted
  // before anything is made inside it.
  for (const auto& part : file.parent_path().lexically_relative(appCache)) requirePrivateFolder(folder /= part);
  // A copy is reused only while it still equals the app's asset.
  if (storage::fileio::isRegularFile(file) && readFile(file) == bytes) co_return file;
  storage::DurableFileReplace replace;
  auto writing = replace.replaceBytes(file, std::move(bytes));
  co_await writing;
  co_return file;
}

AudioSource::AudioSource() : id_(randomUuid()) {}

std::shared_ptr<AudioSource> AudioSource::uri(const std::string& uri, std::optional<Headers> headers) {
  auto p = parse(uri);
  auto kind = UriAudioSource::Kind::progressive;
  if (endsWith(p.path, ".mpd") || endsWith(p.fragment, ".mpd"))
    kind = UriAudioSource::Kind::dash;
  else if (endsWith(p.path, ".m3u8") || endsWith(p.fragment, ".m3u8"))
    kind = UriAudioSource::Kind::hls;
  return std::make_shared<UriAudioSource>(kind, uri, std::move(headers));
}

std::shared_ptr<AudioSource> AudioSource::asset(const std::string& assetPath) {
  return uri("asset:///" + assetPath);
}

async::Future<void> AudioSource::setup(AudioPlayer& player) {
  // Held weakly, so a source does not keep its player alive. The source itself must be owned by a
  // shared_ptr, or shared_from_this() throws.
  player_ = player.weak_from_this();
  player.registerAudioSource(shared_from_this());
  return async::Future<void>::value();
}

async::Future<void> UriAudioSource::setup(AudioPlayer& player) {
  AudioSource::setup(player);
  auto p = parse(uri_);
  if (p.scheme == "asset") {
    std::string assetPath = p.path;
    while (!assetPath.empty() && assetPath.front() == '/') assetPath.erase(0, 1);
    auto self = std::static_pointer_cast<UriAudioSource>(shared_from_this());
    return cachedAssetFile(assetPath).then([self](const std::filesystem::path& file) {
      // Until the copy is ready, and also when a first copy fails, toMessage() still gives the
      // asset address.
      self->overrideUri_ = "file://" + file.string();
    });
  }
  return async::Future<void>::value();
}

UriAudioSourceMessage UriAudioSource::toMessage() const {
  return UriAudioSourceMessage{kind_, id(), overrideUri_.value_or(uri_), headers_};
}

async::Future<void> StreamAudioSource::setup(AudioPlayer& player) {
  AudioSource::setup(player);
  auto self = std::static_pointer_cast<StreamAudioSource>(shared_from_this());
  // Waiting for the proxy must not prolong the player's life, so the player is looked up again
  // afterwards; the source is held strongly until then.
  auto weakPlayer = player.weak_from_this();
  return player.proxy().ensureRunning().then([self, weakPlayer] {
    auto p = weakPlayer.lock();
    if (!p) throw StateError("AudioPlayer was disposed");
    self->proxyUri_ = p->proxy().addStreamAudioSource(self);
  });
}

UriAudioSourceMessage StreamAudioSource::toMessage() const {
  return UriAudioSourceMessage{UriAudioSourceMessage::Kind::progressive, id(), proxyUri_, std::nullopt};
}

}  // namespace yosk::quenza
