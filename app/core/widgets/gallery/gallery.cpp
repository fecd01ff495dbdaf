/*
 * Registers the gallery's compiled-in resources once and hands out the address of its page.
 */
#include "core/widgets/gallery/gallery.h"

// Stands outside the namespace because Q_INIT_RESOURCE declares a global function and does not
// work inside one.
static void initGalleryResource() { Q_INIT_RESOURCE(yosk_gallery); }

namespace yosk::widgets {

QUrl galleryUrl() {
  // A function-local static is initialised once, on the first call, so the resources are
  // registered before a caller can load the address.
  static const bool ready = (initGalleryResource(), true);
  (void)ready;
  return QUrl(QStringLiteral("qrc:/yosk/gallery/Gallery.qml"));
}

}  // namespace yosk::widgets
