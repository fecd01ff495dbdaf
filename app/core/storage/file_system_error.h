#pragma once
// A failed file-system call. Retry decisions and "missing" checks read the
// operating-system error code (errno), never the text.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace yosk::storage {

class FileSystemError : public std::runtime_error {
 public:
  FileSystemError(std::string operation, const std::filesystem::path& path,
                  std::optional<int> osError);

  const std::string& operation() const noexcept { return operation_; }
  const std::filesystem::path& path() const noexcept { return path_; }
  // The errno of the failed call; absent when the failure had none.
  std::optional<int> osError() const noexcept { return osError_; }
  // The path (or one of its folders) does not exist.
  bool isNotFound() const noexcept;

 private:
  std::string operation_;
  std::filesystem::path path_;
  std::optional<int> osError_;
};

// Throws FileSystemError for the current errno.
[[noreturn]] void throwLastError(const std::string& operation, const std::filesystem::path& path);

}  // namespace yosk::storage
