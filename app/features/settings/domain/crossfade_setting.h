#pragma once
// The crossfade setting's values: whether this player can crossfade at all,
// and the failure of a choice that was not stored.
#include <exception>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace yosk::settings {

inline constexpr std::string_view kCrossfadeKey = "yosk.crossfadeEnabled";

enum class CrossfadeUnavailableReason { dualDeckUnproven };

struct CrossfadeCapability {
  std::string_view platform = "windows";
  std::optional<CrossfadeUnavailableReason> reason;
  bool available() const { return !reason; }
  bool operator==(const CrossfadeCapability&) const = default;
};

// what(): "CrossfadePreferenceFailure(attempted: true, cause: <cause or none>)".
class CrossfadePreferenceFailure : public std::runtime_error {
 public:
  explicit CrossfadePreferenceFailure(bool attempted, std::exception_ptr cause = nullptr);
  bool attempted() const noexcept { return attempted_; }
  const std::exception_ptr& cause() const noexcept { return cause_; }

 private:
  bool attempted_;
  std::exception_ptr cause_;
};

}  // namespace yosk::settings
