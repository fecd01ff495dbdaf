// The secure-storage data file, read as the app reads it: once as the bytes
// on disk (the sealed framing), and once sealed under the right key, so the
// entries inside are read too. Entries that read are written back unchanged.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "core/storage/sealed_box.h"
#include "core/storage/sealed_secure_file.h"
#include "core/storage/secure_storage_key_file.h"

namespace fs = std::filesystem;
namespace st = yosk::storage;

namespace {

struct Area {
  fs::path root;
  st::SealKey key;
  Area() {
    root = fs::temp_directory_path() / ("secure-storage-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(root);
    key = st::SecureStorageKeyFile(root / "keys").loadOrCreate();
  }
  ~Area() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  st::SealedSecureFile file() const { return st::SealedSecureFile(root / "data", st::SecureStorageKeyFile(root / "keys")); }
};

void write(const fs::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void readBack(const Area& area) {
  auto file = area.file();
  st::SecureEntries entries;
  try {
    entries = file.readAll();
  } catch (const st::SealError&) {
    return;
  }
  file.update([](st::SecureEntries&) {});
  if (file.readAll() != entries) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Area area;
  const std::span<const std::uint8_t> input(data, size);
  write(area.root / "data", input);
  readBack(area);
  write(area.root / "data", st::seal(area.key, input));
  readBack(area);
  return 0;
}
