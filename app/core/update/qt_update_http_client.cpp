/*
 * Runs GET requests through one QNetworkAccessManager and turns each reply into a future. get()
 * files the promise in pending_ under its reply; finish() or close() takes it out again before
 * completing it. Once closed, the client answers get() with an error and starts no request.
 */
#include "core/update/qt_update_http_client.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include "core/async/qt_event_loop.h"
#include "core/utils/errors.h"

namespace yosk::update {

QtUpdateHttpClient::QtUpdateHttpClient(QObject* parent) : QObject(parent) {}

QtUpdateHttpClient::~QtUpdateHttpClient() { close(); }

async::Future<HttpResponse> QtUpdateHttpClient::get(const std::string& url,
                                                    async::Duration timeout) {
  if (closed_) return async::Future<HttpResponse>::error(StateError("the HTTP client is closed"));
  const QUrl target(QString::fromStdString(url), QUrl::StrictMode);
  if (!target.isValid() || (target.scheme() != "https" && target.scheme() != "http")) {
    return async::Future<HttpResponse>::error(ArgumentError("url: must be an http(s) URL"));
  }
  QNetworkRequest request(target);
  request.setTransferTimeout(
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count()));
  auto* reply = manager_.get(request);
  async::Promise<HttpResponse> promise;
  pending_.emplace(reply, promise);
  // Stops an oversized body while it is still arriving: a reply holding more than 1048576 unread
  // bytes is aborted, which finish() reports as an error.
  connect(reply, &QNetworkReply::readyRead, this, [reply] {
    if (reply->bytesAvailable() > kMaxBody) reply->abort();
  });
  connect(reply, &QNetworkReply::finished, this,
          [this, reply] { async::QtEventLoop::dispatch([this, reply] { finish(reply); }); });
  return promise.future();
}

void QtUpdateHttpClient::finish(QNetworkReply* reply) {
  reply->deleteLater();
  const auto it = pending_.find(reply);
  if (it == pending_.end()) return;
  const auto promise = it->second;
  pending_.erase(it);
  // An HTTP answer such as 404 has a status and completes normally, although Qt sets an error for
  // it too. An abort by size or time-out can come after the headers, so a valid status alone does
  // not mean a whole body.
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const bool aborted = reply->error() == QNetworkReply::OperationCanceledError;
  if (!status.isValid() || aborted) {
    promise.completeError(PlatformError("http", reply->errorString().toStdString()));
    return;
  }
  const QByteArray body = reply->readAll();
  if (body.size() > kMaxBody) {
    promise.completeError(PlatformError("http", "response body too large"));
    return;
  }
  promise.complete(HttpResponse{status.toInt(), body.toStdString()});
}

void QtUpdateHttpClient::close() {
  closed_ = true;
  // Moved out first, so code that runs when a promise fails cannot change the map being walked.
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& [reply, promise] : pending) {
    // abort() emits finished, so the connection is cut first; otherwise finish() would be
    // dispatched for this reply as well.
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    promise.completeError(StateError("the HTTP client is closed"));
  }
}

}  // namespace yosk::update
