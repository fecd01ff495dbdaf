/*
 * Prepares a QML engine for the app's widgets. Resources and the Yosk.Core types are registered
 * once per process, while the import path and the artwork provider are added to each engine passed
 * in. The singletons are shared, so a change of theme or language reaches every engine.
 */
#include "core/widgets/qml_module.h"

#include <QQmlEngine>

#include <mutex>

#include "assets/assets.h"
#include "core/async/event_loop.h"
#include "core/network/http/qt_http_client.h"
#include "core/theme/qml_theme.h"
#include "core/widgets/qml_artwork.h"
#include "core/widgets/qml_localizations.h"
#include "core/widgets/qml_widgets.h"

// Kept outside the namespaces because Q_INIT_RESOURCE declares a function that must resolve at
// global scope.
static void initYoskWidgetsResource() { Q_INIT_RESOURCE(yosk_widgets_qml); }

namespace yosk::widgets {
namespace {

theme::QmlAppTheme& appTheme() {
  // Created on first use and never deleted, so an engine torn down late in shutdown still finds
  // it.
  static auto* theme = new theme::QmlAppTheme;
  return *theme;
}

QmlWidgetMath& widgetMath() {
  static auto* math = new QmlWidgetMath;
  return *math;
}

// Every engine sees the same process-wide object, which none of them owns.
template <typename T>
auto shared(T& object) {
  return [&object](QQmlEngine*, QJSEngine*) -> T* {
    // Without C++ ownership an engine would delete the shared object along with itself, leaving
    // the others with a dangling pointer.
    QQmlEngine::setObjectOwnership(&object, QQmlEngine::CppOwnership);
    return &object;
  };
}

}  // namespace

QmlLocalizations& qmlLocalizations() {
  static auto* l10n = new QmlLocalizations;
  return *l10n;
}

void installYoskQml(QQmlEngine& engine) {
  static std::once_flag once;
  std::call_once(once, [] {
    initYoskWidgetsResource();
    assets::initAssets();
    qmlRegisterSingletonType<theme::QmlAppTheme>("Yosk.Core", 1, 0, "AppTheme", shared(appTheme()));
    qmlRegisterSingletonType<QmlWidgetMath>("Yosk.Core", 1, 0, "Widgets", shared(widgetMath()));
    qmlRegisterSingletonType<QmlLocalizations>("Yosk.Core", 1, 0, "L10n",
                                               shared(qmlLocalizations()));
    qmlRegisterUncreatableMetaObject(QmlCoverGradient::staticMetaObject, "Yosk.Core", 1, 0,
                                     "CoverGradient", "an enum");
    qmlRegisterUncreatableMetaObject(QmlPillStatus::staticMetaObject, "Yosk.Core", 1, 0,
                                     "PillStatus", "an enum");
  });
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  // Covers come through the app's HTTP client; without a loop they keep
  // their gradients.
  if (auto* loop = async::EventLoop::currentOrNull(); loop && !engine.imageProvider(QStringLiteral("artwork"))) {
    // The engine takes ownership of the provider. The check above keeps a second call for the same
    // engine from replacing it.
    engine.addImageProvider(QStringLiteral("artwork"),
                            new ArtworkImageProvider(*loop, [] { return network::createServiceHttpClient(); }));
  }
}

}  // namespace yosk::widgets
