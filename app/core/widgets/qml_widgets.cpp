/*
 * Adapts the C++ geometry, cover and colour helpers to types QML can hold: numbers pass straight
 * through, colours become QColor, lists become QVariantList and an absent optional becomes -1.
 * Enum values arrive as plain ints, so they are range-checked here before use as an index or in a
 * cast. The methods keep no state, so their call order does not matter.
 */
#include "core/widgets/qml_widgets.h"

#include "core/theme/qml_theme.h"
#include "core/widgets/qml_artwork.h"
#include "core/widgets/cover_gradient.h"
#include "core/widgets/equalizer_geometry.h"
#include "core/widgets/seek_bar_geometry.h"

namespace yosk::widgets {
namespace {

CoverGradient gradientAt(int value) {
  // Both bounds are tested before the cast to size_t, which would turn -1 into a huge index.
  if (value < 0 || value >= static_cast<int>(kCoverGradients.size())) return CoverGradient::cafe;
  return kCoverGradients[static_cast<std::size_t>(value)];
}

}  // namespace

qreal QmlWidgetMath::seekFill(qreal progress, qreal width) const {
  return SeekBarGeometry::fillWidth(progress, width);
}
qreal QmlWidgetMath::seekThumbLeft(qreal progress, qreal width) const {
  return SeekBarGeometry::thumbLeft(progress, width);
}
qreal QmlWidgetMath::seekHeight(bool thumbShown, qreal trackHeight) const {
  return SeekBarGeometry::height(thumbShown, trackHeight);
}
qreal QmlWidgetMath::seekFraction(qreal x, qreal width) const {
  // A NaN x gives -1 too; real fractions lie in [0, 1].
  return SeekBarGeometry::fractionAt(x, width).value_or(-1);
}

qreal QmlWidgetMath::equalizerBarHeight(int index, qreal t, bool active, qreal height) const {
  return EqualizerGeometry::barHeight(index, t, active, height);
}
qreal QmlWidgetMath::equalizerWidth(int barCount) const { return EqualizerGeometry::width(barCount); }

QVariantList QmlWidgetMath::coverColors(int gradient) const {
  QVariantList out;
  for (const auto argb : coverGradientColors(gradientAt(gradient))) out << theme::toQColor(argb);
  return out;
}

QVariantList QmlWidgetMath::coverGradientStops() const {
  QVariantList out;
  for (const auto stop : kCoverGradientStops) out << stop;
  return out;
}

int QmlWidgetMath::coverGradientByName(const QString& name) const {
  const auto gradient = coverGradientFromName(name.toStdString());
  return gradient ? static_cast<int>(*gradient) : -1;
}

bool QmlWidgetMath::hasCoverImage(const QString& url) const {
  // The qualifier is needed: the plain name would find this method, not the free function.
  return widgets::hasCoverImage(url.toStdString());
}

QString QmlWidgetMath::coverImageSource(const QString& url) const { return artworkImageSource(url); }

QColor QmlWidgetMath::pillColor(int status) const {
  // error must stay the last enumerator: 3 passes, 4 falls back to 0.
  if (status < 0 || status > static_cast<int>(PillStatus::error)) status = 0;
  return theme::toQColor(pillStatusColor(static_cast<PillStatus>(status)));
}

}  // namespace yosk::widgets
