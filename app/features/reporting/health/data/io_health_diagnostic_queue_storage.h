#pragma once
// The queue file "health_diagnostic_queue.json" with its ".tmp" and
// quarantine companions in one folder. Synchronous POSIX calls; failures are
// FileSystemError.
#include <filesystem>

#include "features/reporting/health/application/health_diagnostic_queue.h"

namespace yosk::health {

class IoHealthDiagnosticQueueStorage final : public HealthDiagnosticQueueStorage {
 public:
  explicit IoHealthDiagnosticQueueStorage(std::filesystem::path file) : file_(std::move(file)) {}

  std::optional<std::string> read() override;
  void write(const std::string& bytes) override;
  void quarantine() override;
  void remove() override;

  const std::filesystem::path& file() const { return file_; }

 private:
  void deleteQuarantineCopies();
  std::filesystem::path tmp() const { return file_.string() + ".tmp"; }
  std::filesystem::path quarantinePath() const { return file_.string() + ".quarantine"; }

  std::filesystem::path file_;
};

}  // namespace yosk::health
