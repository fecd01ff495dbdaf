/*
 * Registers the bundled font faces, sets up the Material style through environment variables, and
 * exposes the theme's constants and breakpoint functions to QML. installAppTheme() is the start-up
 * path: resource, faces, style, colours, then the application font. QmlAppTheme holds no state of
 * its own; its methods convert a constant or forward to the plain theme functions.
 */
#include "core/theme/qml_theme.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQuickStyle>

#include "core/theme/app_theme.h"
#include "core/theme/breakpoint.h"

#ifdef YOSK_BUNDLED_FONTS
// Outside any namespace, as Q_INIT_RESOURCE requires.
static void initBundledFonts() { Q_INIT_RESOURCE(yosk_fonts); }
#else
static void initBundledFonts() {}
#endif

namespace yosk::theme {

// Reads the top byte as alpha: 0xFFD3A56D becomes opaque red 211, green 165, blue 109.
QColor toQColor(std::uint32_t argb) { return QColor::fromRgba(argb); }

int loadAppFonts(const QString& folder) {
  int loaded = 0;
  const QDir dir(folder);
  for (const auto& name : dir.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name)) {
    // addApplicationFont returns -1 for a face it cannot load; that face is skipped and not
    // counted.
    if (QFontDatabase::addApplicationFont(dir.filePath(name)) >= 0) ++loaded;
  }
  return loaded;
}

void installAppTheme() {
  // The resource must be registered before loadAppFonts() lists its folder.
  initBundledFonts();
  loadAppFonts(QString::fromLatin1(kBundledFontFolder));
  QQuickStyle::setStyle("Material");
  // The Material style reads these when it first loads; keep any set by the
  // user's environment.
  const auto setDefault = [](const char* name, const QColor& c) {
    // A variable set to an empty text counts as unset. HexRgb leaves out the alpha, so primary is
    // written as "#d3a56d".
    if (qEnvironmentVariableIsEmpty(name)) qputenv(name, c.name(QColor::HexRgb).toLatin1());
  };
  if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_MATERIAL_THEME"))
    qputenv("QT_QUICK_CONTROLS_MATERIAL_THEME", "Dark");
  setDefault("QT_QUICK_CONTROLS_MATERIAL_ACCENT", toQColor(AppColors::primary));
  setDefault("QT_QUICK_CONTROLS_MATERIAL_PRIMARY", toQColor(AppColors::surface));
  setDefault("QT_QUICK_CONTROLS_MATERIAL_BACKGROUND", toQColor(AppColors::surface));
  setDefault("QT_QUICK_CONTROLS_MATERIAL_FOREGROUND", toQColor(AppColors::white));
  QFont font(QString::fromLatin1(kAppFontFamily));
  // The hint steers the fallback to a sans-serif face when the family is missing.
  font.setStyleHint(QFont::SansSerif);
  QGuiApplication::setFont(font);
}

QColor QmlAppTheme::seed() const { return toQColor(AppColors::seed); }
QColor QmlAppTheme::primary() const { return toQColor(AppColors::primary); }
QColor QmlAppTheme::secondary() const { return toQColor(AppColors::secondary); }
QColor QmlAppTheme::error() const { return toQColor(AppColors::error); }
QColor QmlAppTheme::surface() const { return toQColor(AppColors::surface); }
QColor QmlAppTheme::mutedGrey() const { return toQColor(AppColors::mutedGrey); }
QColor QmlAppTheme::lightGrey() const { return toQColor(AppColors::lightGrey); }
QString QmlAppTheme::fontFamily() const { return QString::fromLatin1(kAppFontFamily); }

int QmlAppTheme::breakpointOf(qreal width) const {
  // QML sees the enum's position, so reordering Breakpoint would change these numbers.
  return static_cast<int>(theme::breakpointOf(width));
}
bool QmlAppTheme::isCompact(qreal width) const { return BreakpointX::isCompact(width); }
bool QmlAppTheme::isMedium(qreal width) const { return BreakpointX::isMedium(width); }
bool QmlAppTheme::isExpanded(qreal width) const { return BreakpointX::isExpanded(width); }
bool QmlAppTheme::isWide(qreal width) const { return BreakpointX::isWide(width); }
qreal QmlAppTheme::contentMaxWidth(qreal width) const { return BreakpointX::contentMaxWidth(width); }
qreal QmlAppTheme::fadeOutgoingOpacity(qreal coverProgress) const {
  return theme::fadeOutgoingOpacity(coverProgress);
}

}  // namespace yosk::theme
