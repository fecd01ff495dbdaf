#pragma once
// What the desktop's media controls ask of a player; the now-playing notifier
// answers with next track, previous track, resume and pause.
namespace yosk::player {

enum class PlayerMediaAction { next, previous, resume, pause };

}  // namespace yosk::player
