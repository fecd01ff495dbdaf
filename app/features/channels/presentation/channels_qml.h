#pragma once
// The channel pages' QML module: `import Yosk.Channels` gives ExplorePage,
// KeywordPage, PlaylistDetailPage and their parts. Call once per engine
// before loading a page (it also installs Yosk.Core and Yosk.Widgets).
class QQmlEngine;

namespace yosk::channels {

void installChannelsQml(QQmlEngine& engine);

}  // namespace yosk::channels
