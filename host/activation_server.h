#pragma once
// The owner's end of the activation hand-off: a Unix socket in the user's
// private runtime folder. Each connection may send one 44-byte activation
// message within a second; an accepted one brings the window up and is
// answered with the acknowledgement value, anything else with 0.
// Thread: the UI thread (Qt socket notifiers).
#include <QObject>
#include <QSocketNotifier>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace yosk::host {

class ActivationServer : public QObject {
 public:
  // Brings the main window up; false when it could not.
  using Activate = std::function<bool()>;

  explicit ActivationServer(Activate activate);
  ~ActivationServer() override;

  // Returns 0, or the errno of the failure.
  int listen(const std::filesystem::path& socketPath);

 private:
  struct Connection;
  void onAccept();
  void onReadable(Connection* c);
  void finish(Connection* c);

  Activate activate_;
  std::filesystem::path path_;
  int fd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace yosk::host
