/*
 * Answers the audio-output channel's two calls through functions passed in by the caller, and
 * holds a launcher that walks a fixed list of programs until one starts.
 */
#include "host/audio_output_channel.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace yosk::host {

std::string queryAudioOutputStatus(const AudioOutputOps& ops) {
  // An unset function counts as nullopt, so both give "unknown"; a count of 0 is a real answer,
  // "unavailable".
  auto count = ops.countOutputs ? ops.countOutputs() : std::nullopt;
  if (!count) return "unknown";
  return *count > 0 ? "available" : "unavailable";
}

void handleAudioOutputCall(const channels::MethodCall& call, channels::MethodResult result, const AudioOutputOps& ops) {
  if (call.method == "queryStatus") return result.success(queryAudioOutputStatus(ops));
  if (call.method == "showPicker") return result.success(ops.showSoundSettings ? ops.showSoundSettings() : false);
  result.notImplemented();
}

bool launchSoundSettings() {
  // The desktop's sound page first, then the stand-alone mixers.
  const std::pair<const char*, QStringList> candidates[] = {
      {"gnome-control-center", {"sound"}},
      {"systemsettings", {"kcm_pulseaudio"}},
      {"pavucontrol", {}},
      {"pavucontrol-qt", {}},
  };
  for (const auto& [program, arguments] : candidates) {
    QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) continue;
    // A program that is installed but fails to start does not end the search: the next candidate
    // gets its turn.
    if (QProcess::startDetached(path, arguments)) return true;
  }
  return false;
}

}  // namespace yosk::host
