#pragma once
// Families: one provider per argument. `family(arg)` gives the member for
// that argument; equal arguments give the same member in a container.
//
// Arguments are compared with std::less: by value for value types (give
// them <=> or <), by identity for std::shared_ptr (one member per object).
//
//   inline const auto channelProvider = ProviderFamily<FutureProvider<Channel>, std::string>(
//       "channelProvider",
//       [](const Ref& ref, const std::string& id) { return ref.watch(repoProvider)->get(id); },
//       Disposal::autoDispose);
//   ref.watch(channelProvider("c-1"));
#include <memory>
#include <string>
#include <utility>

#include "core/di/provider_container.h"

namespace yosk::di {

template <class P, class Arg>
class ProviderFamily {
 public:
  using Builder = typename P::template FamilyBuilder<Arg>;

  ProviderFamily(std::string name, Builder build, Disposal disposal = Disposal::keepAlive)
      : meta_(std::make_shared<const detail::ProviderMeta>(
            detail::ProviderMeta{std::move(name), disposal})),
        build_(std::move(build)) {}
  // Notifier families whose notifier is constructed from the argument.
  explicit ProviderFamily(std::string name, Disposal disposal = Disposal::keepAlive)
    requires requires { P::template defaultFamilyBuilder<Arg>(); }
      : ProviderFamily(std::move(name), P::template defaultFamilyBuilder<Arg>(), disposal) {}

  P operator()(Arg arg) const {
    auto key = std::make_shared<const detail::TypedArgKey<Arg>>(arg);
    return P(detail::FamilyMember{meta_, std::move(key)}, P::bindFamily(build_, std::move(arg)));
  }

  const std::string& name() const { return meta_->name; }

 private:
  std::shared_ptr<const detail::ProviderMeta> meta_;
  Builder build_;
};

}  // namespace yosk::di
