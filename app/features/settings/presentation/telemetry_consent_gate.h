#pragma once
// When the shell's consent gate shows its prompt: at most once in the gate's
// life, one frame after the prompt provider first reads true (and only if it
// still does then), and only while no page or dialog covers the shell. The
// answer hides it for good, even if the consent later reads unset again.
// Plain C++; the gate's view model feeds it frames and values.
namespace yosk::settings {

class TelemetryConsentGate {
 public:
  // telemetryConsentPromptProvider's value, at once and on every change.
  // Answers whether the gate now waits for the next frame.
  bool promptChanged(bool prompt);
  // The next frame after a promptChanged that scheduled; `promptNow` is the
  // provider read again then.
  void frame(bool promptNow);
  // Whether every route that encloses the gate is the topmost of its navigator.
  void routesCurrent(bool current) { routesCurrent_ = current; }
  // The dialog was answered (stored): the prompt goes.
  void answered() { shown_ = false; }

  bool scheduled() const { return scheduled_; }
  bool asked() const { return asked_; }
  // The overlay is up (the prompt may be hidden by a covering page).
  bool overlayShown() const { return shown_; }
  // What the user sees.
  bool promptVisible() const { return shown_ && routesCurrent_; }

 private:
  bool asked_ = false;
  bool scheduled_ = false;
  bool shown_ = false;
  bool routesCurrent_ = true;
};

}  // namespace yosk::settings
