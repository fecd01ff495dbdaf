/*
 * Keeps the overlay at its parent's size through the parent's width and height signals, and
 * repaints it as a plain fill with the image on top.
 */
#include "host/splash_overlay.h"

#include <QPainter>

namespace yosk::host {

// For 801 × 600 the side is 300 and the corner is at (250, 150).
QRect splashImageRect(int w, int h) {
  int side = std::min(w, h) / 2;
  return QRect((w - side) / 2, (h - side) / 2, side, side);
}

SplashOverlay::SplashOverlay(QQuickItem* parent, QImage image) : QQuickPaintedItem(parent), image_(std::move(image)) {
  setZ(1e6);  // above everything the app mounts
  setAntialiasing(true);
  connect(parent, &QQuickItem::widthChanged, this, &SplashOverlay::follow);
  connect(parent, &QQuickItem::heightChanged, this, &SplashOverlay::follow);
  follow();
}

void SplashOverlay::follow() {
  setSize(parentItem()->size());
  update();
}

void SplashOverlay::paint(QPainter* painter) {
  painter->fillRect(QRectF(0, 0, width(), height()), QColor(28, 37, 54));
  if (image_.isNull()) return;
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  QRect target = splashImageRect(static_cast<int>(width()), static_cast<int>(height()));
  // Scaled to device pixels to stay sharp: at a ratio of 2, a 300-pixel target gets a 600-pixel
  // image.
  QSize device = target.size() * painter->device()->devicePixelRatioF();
  painter->drawImage(target, image_.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

}  // namespace yosk::host
