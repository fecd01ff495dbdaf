#pragma once
// The shared components' C++ side as QML sees it in Yosk.Core: the
// geometry maths ("Widgets"), and the enums "CoverGradient" and "PillStatus".
#include <QColor>
#include <QObject>
#include <QVariantList>

namespace yosk::widgets {

// QML enum values must start with a capital; same order as the C++ enums.
class QmlCoverGradient {
  Q_GADGET
 public:
  enum Value { Cafe, Night, Spa, Dine, Pool, Gym };
  Q_ENUM(Value)
};

class QmlPillStatus {
  Q_GADGET
 public:
  enum Value { Playing, Attention, Idle, Error };
  Q_ENUM(Value)
};

class QmlWidgetMath : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  Q_INVOKABLE qreal seekFill(qreal progress, qreal width) const;
  Q_INVOKABLE qreal seekThumbLeft(qreal progress, qreal width) const;
  Q_INVOKABLE qreal seekHeight(bool thumbShown, qreal trackHeight) const;
  // The fraction under x, or -1 while the width is not positive.
  Q_INVOKABLE qreal seekFraction(qreal x, qreal width) const;

  Q_INVOKABLE qreal equalizerBarHeight(int index, qreal t, bool active, qreal height) const;
  Q_INVOKABLE qreal equalizerWidth(int barCount) const;

  Q_INVOKABLE QVariantList coverColors(int gradient) const;
  Q_INVOKABLE QVariantList coverGradientStops() const;
  // A stored gradient name ("cafe" ...) as a CoverGradient value; -1 if unknown.
  Q_INVOKABLE int coverGradientByName(const QString& name) const;
  Q_INVOKABLE bool hasCoverImage(const QString& url) const;
  // Where CoverArt loads an address from: http(s) through the artwork provider.
  Q_INVOKABLE QString coverImageSource(const QString& url) const;

  Q_INVOKABLE QColor pillColor(int status) const;
};

}  // namespace yosk::widgets
