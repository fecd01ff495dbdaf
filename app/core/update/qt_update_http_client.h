#pragma once
// The update check's HTTP client on Qt Network. Lives on the loop thread
// (a QtEventLoop must be current); replies reach the app through
// QtEventLoop::dispatch. Bodies over 1 MiB are refused (a manifest is a few
// hundred bytes).
#include <QNetworkAccessManager>
#include <QObject>

#include <map>

#include "core/update/update_http_client.h"

class QNetworkReply;

namespace yosk::update {

class QtUpdateHttpClient final : public QObject, public UpdateHttpClient {
  Q_OBJECT
 public:
  static constexpr qint64 kMaxBody = 1 << 20;

  explicit QtUpdateHttpClient(QObject* parent = nullptr);
  ~QtUpdateHttpClient() override;

  async::Future<HttpResponse> get(const std::string& url, async::Duration timeout) override;
  void close() override;

 private:
  void finish(QNetworkReply* reply);

  QNetworkAccessManager manager_;
  std::map<QNetworkReply*, async::Promise<HttpResponse>> pending_;
  bool closed_ = false;
};

// Opens an address with the desktop's opener (xdg-open), the address as its
// one argument; no shell is involved.
class XdgUrlLauncher final : public UrlLauncher {
 public:
  bool launch(const std::string& url) override;
};

}  // namespace yosk::update
