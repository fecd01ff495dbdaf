#include <QProcess>
#include <QStringList>

#include "core/update/qt_update_http_client.h"

namespace yosk::update {

bool XdgUrlLauncher::launch(const std::string& url) {
  // A leading "-" would read as an option of the opener.
  if (url.empty() || url.front() == '-') return false;
  return QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromStdString(url)});
}

}  // namespace yosk::update
