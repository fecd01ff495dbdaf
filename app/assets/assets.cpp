#include "assets/assets.h"

#include <QtGlobal>

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void initYoskAssetsResource() { Q_INIT_RESOURCE(yosk_assets); }

namespace yosk::assets {
void initAssets() { initYoskAssetsResource(); }
}  // namespace yosk::assets
