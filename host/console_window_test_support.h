#pragma once
// What the tests of the program in a real (offscreen) window share: waiting
// on what the window shows while Qt's loop runs, finding and reading its
// items, and what the service double and the program's log hold.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickItem>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "testing/service/service_double_client.h"
#include "testing/time_scale.h"

namespace yosk::host {

using namespace std::chrono_literals;

inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  limit = yosk::testing::scaled(limit);
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}
// Lets the window run for a recording: a length, not a limit, so it does not
// stretch with the build.
inline void runFor(std::chrono::milliseconds length) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < length.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

inline void visit(QQuickItem* root, const std::function<void(QQuickItem*)>& each) {
  for (auto* child : root->childItems()) {
    each(child);
    visit(child, each);
  }
}
inline bool shownOnScreen(QQuickItem* item) {
  for (auto* at = item; at; at = at->parentItem()) {
    if (!at->isVisible() || at->opacity() == 0) return false;
  }
  return true;
}
// The first visible item below `root` that `match` accepts.
inline QQuickItem* findShown(QQuickItem* root, const std::function<bool(QQuickItem*)>& match) {
  QQuickItem* found = nullptr;
  visit(root, [&](QQuickItem* i) {
    if (!found && match(i) && shownOnScreen(i)) found = i;
  });
  return found;
}
inline QQuickItem* findShown(QQuickItem* root, const QString& name) {
  return findShown(root, [&](QQuickItem* i) { return i->objectName() == name; });
}

// Moves the scrolling page that holds `item` so that the item is in view.
inline void scrollIntoView(QQuickItem* item) {
  for (auto* p = item->parentItem(); p; p = p->parentItem()) {
    if (!p->inherits("QQuickFlickable")) continue;
    auto* content = p->property("contentItem").value<QQuickItem*>();
    const double y = item->mapToItem(content, QPointF(0, 0)).y();
    p->setProperty("contentY", std::max(0.0, y - p->height() / 2));
    return;
  }
}

// The double's port and test root, from the fixture.
inline std::string fileText(const char* variable) {
  const char* path = std::getenv(variable);
  if (!path) return "";
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The end of the program's log, for a failure message.
inline std::string appLog(std::size_t lines = 30) {
  std::ifstream in(std::string(std::getenv("XDG_DATA_HOME")) + "/yosk-zuv/logs/app.log");
  std::vector<std::string> all;
  for (std::string line; std::getline(in, line);) all.push_back(line.substr(0, 400));
  std::string out;
  for (std::size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i) out += all[i] + "\n";
  return out;
}

inline std::string callsOf(yosk::testing::ServiceDoubleClient& d, const char* token) {
  const auto state = nlohmann::json::parse(d.control("state"));
  std::string out;
  for (const auto& r : state["requests"]) {
    if (r["headers"].value("authorization", "").find(token) == std::string::npos) continue;
    out += r.value("call", "") +
           (r.value("call", "").find("PublishState") != std::string::npos ? " " + r["request"].dump().substr(0, 300)
                                                                          : "") +
           "\n";
  }
  for (const auto& r : state["audioRequests"]) out += "audio " + r.dump() + "\n";
  return out;
}

}  // namespace yosk::host
