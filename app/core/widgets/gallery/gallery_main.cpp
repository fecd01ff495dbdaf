// Shows the component gallery, or with --screenshot renders it offscreen
// and saves a PNG: yosk_widget_gallery [--locale en|vi] [--screenshot out.png]
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/i18n/app_localizations.h"
#include "core/theme/qml_theme.h"
#include "core/widgets/gallery/gallery.h"
#include "core/widgets/qml_localizations.h"
#include "core/widgets/qml_module.h"

int main(int argc, char** argv) {
  QString locale = QStringLiteral("vi");
  QString screenshot;
  for (int i = 1; i + 1 < argc; i += 2) {
    const QString flag = QString::fromLocal8Bit(argv[i]);
    if (flag == QLatin1String("--locale")) locale = QString::fromLocal8Bit(argv[i + 1]);
    if (flag == QLatin1String("--screenshot")) screenshot = QString::fromLocal8Bit(argv[i + 1]);
  }
  // Checked before Qt starts: the texts of another language do not exist.
  const auto& supported = yosk::i18n::supportedAppLocales();
  if (std::find(supported.begin(), supported.end(), yosk::i18n::AppLocale{locale.toStdString()}) == supported.end()) {
    std::string names;
    for (const auto& l : supported) names += (names.empty() ? "" : ", ") + l.languageCode;
    std::fprintf(stderr, "yosk_widget_gallery: unknown language \"%s\"; supported: %s\n", qPrintable(locale),
                 names.c_str());
    return 2;
  }
  if (!screenshot.isEmpty()) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
  }
  QGuiApplication app(argc, argv);
  yosk::theme::installAppTheme();
  QQmlApplicationEngine engine;
  yosk::widgets::installYoskQml(engine);
  yosk::widgets::qmlLocalizations().setLocale({locale.toStdString()});
  engine.load(yosk::widgets::galleryUrl());
  if (engine.rootObjects().isEmpty()) return 1;
  if (screenshot.isEmpty()) return app.exec();

  auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
  // Give the covers' images a moment to load, then grab the frame.
  QTimer::singleShot(800, [&] {
    const QImage image = window->grabWindow();
    if (image.isNull() || !image.save(screenshot, "PNG")) {
      std::fprintf(stderr, "could not save %s\n", qPrintable(screenshot));
      app.exit(1);
      return;
    }
    std::printf("saved %s\n", qPrintable(screenshot));
    app.exit(0);
  });
  return app.exec();
}
