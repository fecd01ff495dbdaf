#pragma once
// The component gallery page (test and review only, not part of the app).
#include <QUrl>

namespace yosk::widgets {
QUrl galleryUrl();
}
