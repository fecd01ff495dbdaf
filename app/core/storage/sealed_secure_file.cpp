/*
 * Turns the map of secrets into one sealed file and back. Reading goes from file bytes through
 * unseal() to deserialize(); update() reads everything, applies the change, then serializes, seals
 * and renames a temporary file over the old one. Plaintext buffers and maps are wiped along the
 * way.
 */
#include "core/storage/sealed_secure_file.h"

#include <cstring>

#include "core/storage/file_io.h"
#include "core/storage/file_system_error.h"

namespace yosk::storage {
namespace {

// Lowest byte first: 300 becomes 44, 1, 0, 0.
void putLength(Bytes& out, std::size_t n) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(n >> shift));
}

// Returns a length only if that many bytes follow, so callers can take them without a further
// check. pos never passes in.size(), which keeps both subtractions from wrapping.
std::size_t takeLength(const Bytes& in, std::size_t& pos) {
  if (in.size() - pos < 4) throw SealError("Secure storage content is damaged");
  std::size_t n = 0;
  for (int k = 0; k < 4; ++k) n |= static_cast<std::size_t>(in[pos + k]) << (8 * k);
  pos += 4;
  if (in.size() - pos < n) throw SealError("Secure storage content is damaged");
  return n;
}

// count, then each key and value with its length (little-endian 32 bits).
SecretBytes serialize(const SecureEntries& entries) {
  SecretBytes out;
  // 4 bytes for the count and 8 for the two lengths of each entry: a single "k" = "v" takes 4 + 8
  // + 2 = 14.
  std::size_t total = 4;
  for (const auto& [k, v] : entries) total += 8 + k.size() + v.size();
  out.bytes().reserve(total);  // no reallocation leaves copies behind
  putLength(out.bytes(), entries.size());
  for (const auto& [k, v] : entries) {
    putLength(out.bytes(), k.size());
    out.bytes().insert(out.bytes().end(), k.begin(), k.end());
    putLength(out.bytes(), v.size());
    out.bytes().insert(out.bytes().end(), v.begin(), v.end());
  }
  return out;
}

SecureEntries deserialize(const Bytes& in) {
  std::size_t pos = 0;
  if (in.size() < 4) throw SealError("Secure storage content is damaged");
  std::size_t count = 0;
  for (int k = 0; k < 4; ++k) count |= static_cast<std::size_t>(in[k]) << (8 * k);
  pos = 4;
  SecureEntries entries;
  try {
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t kn = takeLength(in, pos);
      std::string key(reinterpret_cast<const char*>(in.data() + pos), kn);
      pos += kn;
      const std::size_t vn = takeLength(in, pos);
      std::string value(reinterpret_cast<const char*>(in.data() + pos), vn);
      pos += vn;
      entries[std::move(key)] = std::move(value);
    }
    // The entries must use up the content exactly; leftover bytes count as damage.
    if (pos != in.size()) throw SealError("Secure storage content is damaged");
  } catch (...) {
    // Entries read before the damage are secrets all the same.
    wipeEntries(entries);
    throw;
  }
  return entries;
}

}  // namespace

// Zeroing the keys in place breaks the map's order, so nothing may look an entry up between the
// loop and clear().
void wipeEntries(SecureEntries& entries) {
  for (auto& [k, v] : entries) {
    wipeMemory(const_cast<char*>(k.data()), k.size());
    wipeMemory(v.data(), v.size());
  }
  entries.clear();
}

SealedSecureFile::SealedSecureFile(std::filesystem::path dataFile, SecureStorageKeyFile keyFile,
                                   WallClock clock)
    : dataFile_(std::move(dataFile)), keyFile_(std::move(keyFile)), clock_(std::move(clock)) {
  // An empty clock falls back to the system's, so update() can call it unconditionally.
  if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
}

SecureEntries SealedSecureFile::readAll() const {
  Bytes sealed;
  try {
    sealed = fileio::readAllBytes(dataFile_);
  } catch (const FileSystemError& e) {
    // Only an absent file reads as empty; other errors pass on, or update() would replace data it
    // could not read.
    if (e.osError() == ENOENT) return {};
    throw;
  }
  auto key = keyFile_.load();
  // load() is used rather than loadOrCreate(), since a new key could not open existing data.
  if (!key) throw SealError("The secure storage key is missing");
  SecretBytes plain = unseal(*key, sealed);
  wipeMemory(key->data(), key->size());
  return deserialize(plain.bytes());
}

void SealedSecureFile::update(const std::function<void(SecureEntries&)>& change) {
  // Outside the try and before any write: if the current content cannot be opened, neither the
  // data file nor the key is touched.
  SecureEntries entries = readAll();
  try {
    change(entries);
    // The first update of a new store creates the key here.
    SealKey key = keyFile_.loadOrCreate();
    Bytes sealed;
    {
      // The inner block ends the life of the serialized plaintext as soon as it is sealed.
      SecretBytes plain = serialize(entries);
      sealed = seal(key, plain.bytes());
    }
    wipeMemory(key.data(), key.size());
    wipeEntries(entries);
    fileio::createDirectories(dataFile_.parent_path());
    const auto temporary = fileio::temporaryPathFor(dataFile_, clock_());
    try {
      fileio::writeNewFileSynced(temporary, sealed, 0600);
      // The rename comes after the synced write, so the data file's name refers to the old content
      // or the complete new one.
      fileio::renameReplacing(temporary, dataFile_);
    } catch (...) {
      try {
        fileio::removeIfExists(temporary);
      } catch (const FileSystemError&) {
      }
      // Rethrows the write or rename failure; a FileSystemError from the cleanup is dropped so
      // that it does not hide it.
      throw;
    }
  } catch (...) {
    wipeEntries(entries);
    throw;
  }
}

}  // namespace yosk::storage
