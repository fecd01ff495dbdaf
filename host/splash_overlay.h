#pragma once
// The splash drawn over the view until the app removes it: the brand
// background with the splash image centred, its side half the overlay's
// smaller side.
#include <QImage>
#include <QQuickPaintedItem>
#include <QRect>

namespace yosk::host {

// Where the image goes in an overlay of w × h (integer divisions).
QRect splashImageRect(int w, int h);

class SplashOverlay : public QQuickPaintedItem {
 public:
  SplashOverlay(QQuickItem* parent, QImage image);
  void paint(QPainter* painter) override;

 private:
  void follow();
  QImage image_;
};

}  // namespace yosk::host
