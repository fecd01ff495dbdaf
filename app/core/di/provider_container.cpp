#include "core/di/provider_container.h"

#include <algorithm>
#include <cassert>
#include <set>

#include "core/async/event_loop.h"

namespace yosk::di {

// Counts builds and notifications in progress: while any runs, a disposal
// keeps the elements (see ProviderContainer::dispose); once the last one has
// returned, they go on the next microtask, when no caller still holds one.
struct ProviderContainer::DepthGuard {
  ProviderContainer& container;
  explicit DepthGuard(ProviderContainer& c) : container(c) { ++container.depth_; }
  ~DepthGuard() {
    if (--container.depth_ == 0 && !container.graveyard_.empty()) container.scheduleBurial();
  }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

void ProviderSubscription::close() {
  if (auto record = record_.lock(); record && record->active) {
    record->container->removeListener(*record);
  }
  record_.reset();
}

void ElementBase::stateChanged() {
  if (container_ && !disposed_) container_->notifyChanged(*this);
}

ElementBase& Ref::self() const {
  if (!mounted()) throw StateError("Ref used after its provider was rebuilt or disposed");
  return *scope_->element;
}

void Ref::onDispose(std::function<void()> callback) const {
  self().onDispose_.push_back(std::move(callback));
}

void Ref::invalidateSelf() const {
  if (!mounted()) return;
  ElementBase& me = *scope_->element;
  me.container_->invalidateElement(me);
}

ProviderContainer::ProviderContainer(std::vector<Override> overrides, ContainerOptions options)
    : options_(std::move(options)) {
  for (auto& override : overrides) {
    const auto key = override.key_;
    if (!overrides_.emplace(key, std::move(override)).second) {
      throw ArgumentError("overrides",
                          "Provider " + overrides_.at(key).providerName() + " is overridden more than once");
    }
  }
}

ProviderContainer::~ProviderContainer() {
  dispose();
  graveyard_.clear();
}

ElementBase* ProviderContainer::find(const detail::ProviderKey& key) const {
  auto it = elements_.find(key);
  return it == elements_.end() ? nullptr : it->second.get();
}

ElementBase& ProviderContainer::create(
    const ProviderBase& provider, const std::function<std::unique_ptr<ElementBase>()>& makeDefault) {
  if (disposed_ || disposing_) throw StateError("ProviderContainer is disposed");
  auto override = overrides_.find(provider.key());
  std::unique_ptr<ElementBase> owned =
      override != overrides_.end() ? override->second.create_() : makeDefault();
  ElementBase& element = *owned;
  element.container_ = this;
  element.key_ = provider.key();
  element.name_ = provider.name();
  element.autoDispose_ = provider.isAutoDispose();
  elements_.emplace(provider.key(), std::move(owned));
  build(element);
  return element;
}

void ProviderContainer::requireUsable(const ElementBase& element) const {
  if (element.disposed_) throw StateError(element.name_ + " is disposed");
  if (element.building_) {
    throw StateError("Circular dependency: " + element.name_ + " was read while it builds");
  }
}

void ProviderContainer::build(ElementBase& element) {
  const bool first = !element.created_;
  // An onDispose callback or the build itself may dispose the container.
  DepthGuard depth(*this);
  if (!first) tearDownBuild(element);
  if (element.disposed_) return;
  element.dirty_ = false;
  std::erase(dirty_, &element);
  element.scope_ = std::make_shared<detail::BuildScope>(&element);
  element.building_ = true;
  const auto outcome = element.performBuild(Ref(element.scope_));
  element.building_ = false;
  if (first) {
    element.created_ = true;
    element.creationIndex_ = nextCreationIndex_++;
  }
  if (outcome.error) reportUncaught(outcome.error);
  if (!first && outcome.changed) notifyChanged(element);
}

void ProviderContainer::ensureFresh(ElementBase& element) {
  // Only something marked dirty can be stale.
  if (dirty_.empty() || element.building_ || disposing_) return;
  const auto dependencies = element.dependencies_;
  for (ElementBase* dependency : dependencies) ensureFresh(*dependency);
  if (element.dirty_) build(element);
}

void ProviderContainer::markDirty(ElementBase& element) {
  if (element.disposed_) return;
  if (!element.dirty_) {
    element.dirty_ = true;
    dirty_.push_back(&element);
  }
  scheduleFlush();
}

void ProviderContainer::invalidateElement(ElementBase& element) { markDirty(element); }

void ProviderContainer::notifyChanged(ElementBase& element) {
  DepthGuard depth(*this);
  // Dependents are marked dirty first, so that a listener reading one of
  // them sees it rebuilt.
  const auto watchers = element.watchers_;
  for (const auto& link : watchers) {
    if (!link->active || link->dependent->disposed_) continue;
    if (link->changed()) markDirty(*link->dependent);
  }
  const auto round = ++element.notifications_;
  const auto listeners = element.listeners_;
  for (const auto& record : listeners) {
    // A listener changed the state again: that newer round has told everyone.
    if (element.notifications_ != round) break;
    if (!record->active) continue;
    try {
      record->onNotify();
    } catch (...) {
      reportUncaught(std::current_exception());
    }
  }
}

void ProviderContainer::addWatch(ElementBase& dependent, ElementBase& dependency,
                                 std::function<bool()> changed) {
  dependency.watchers_.push_back(
      std::make_shared<detail::WatchLink>(detail::WatchLink{&dependent, std::move(changed)}));
  if (std::find(dependent.dependencies_.begin(), dependent.dependencies_.end(), &dependency) ==
      dependent.dependencies_.end()) {
    dependent.dependencies_.push_back(&dependency);
  }
}

std::shared_ptr<detail::ListenerRecord> ProviderContainer::addListener(
    ElementBase& target, ElementBase* owner, std::function<void()> onNotify) {
  auto record = std::make_shared<detail::ListenerRecord>();
  record->container = this;
  record->target = &target;
  record->owner = owner;
  record->onNotify = std::move(onNotify);
  target.listeners_.push_back(record);
  if (owner) owner->ownedListeners_.push_back(record);
  return record;
}

void ProviderContainer::removeListener(detail::ListenerRecord& record) {
  if (!record.active) return;
  record.active = false;
  ElementBase& target = *record.target;
  std::erase_if(target.listeners_, [&](const auto& r) { return r.get() == &record; });
  if (record.owner) {
    std::erase_if(record.owner->ownedListeners_, [&](const auto& r) { return r.get() == &record; });
  }
  scheduleAutoDisposeCheck(target);
}

void ProviderContainer::tearDownBuild(ElementBase& element) {
  if (element.scope_) element.scope_->alive = false;
  const auto owned = std::move(element.ownedListeners_);
  element.ownedListeners_.clear();
  for (const auto& record : owned) removeListener(*record);
  auto callbacks = std::move(element.onDispose_);
  element.onDispose_.clear();
  for (auto& callback : callbacks) {
    try {
      callback();
    } catch (...) {
      reportUncaught(std::current_exception());
    }
  }
  for (ElementBase* dependency : element.dependencies_) {
    std::erase_if(dependency->watchers_, [&](const auto& link) {
      if (link->dependent != &element) return false;
      link->active = false;
      return true;
    });
    scheduleAutoDisposeCheck(*dependency);
  }
  element.dependencies_.clear();
}

void ProviderContainer::disposeElement(ElementBase& element) {
  if (element.disposed_) return;
  tearDownBuild(element);
  element.disposed_ = true;
  element.dirty_ = false;
  std::erase(dirty_, &element);
  for (const auto& record : element.listeners_) record->active = false;
  element.listeners_.clear();
  element.onElementDisposed();
}

void ProviderContainer::destroyElement(ElementBase& element) {
  DepthGuard depth(*this);  // its onDispose callbacks may dispose the container
  disposeElement(element);
  const auto key = element.key_;
  elements_.erase(key);
}

void ProviderContainer::scheduleAutoDisposeCheck(ElementBase& element) {
  if (!element.autoDispose_ || element.disposed_ || disposing_) return;
  if (!element.watchers_.empty() || !element.listeners_.empty()) return;
  autoDisposeCandidates_.push_back(element.key_);
  scheduleFlush();
}

void ProviderContainer::checkThread() const {
  assert(std::this_thread::get_id() == thread_ && "provider container used off its thread");
}

void ProviderContainer::scheduleFlush() {
  if (flushScheduled_ || disposed_ || disposing_) return;
  flushScheduled_ = true;
  async::EventLoop::current().scheduleMicrotask([this, alive = std::weak_ptr<int>(alive_)] {
    if (alive.lock()) flush();
  });
}

void ProviderContainer::flush() {
  flushScheduled_ = false;
  const auto unobserved = [](const ElementBase& e) {
    return e.autoDispose_ && e.watchers_.empty() && e.listeners_.empty();
  };
  while (!disposed_) {
    if (!dirty_.empty()) {
      // Oldest first: dependencies were created before their dependents.
      auto it = std::min_element(dirty_.begin(), dirty_.end(), [](const auto* a, const auto* b) {
        return a->creationIndex_ < b->creationIndex_;
      });
      ElementBase& element = **it;
      if (element.building_) {
        dirty_.erase(it);  // rebuilt again when its build ends
        continue;
      }
      if (unobserved(element)) {
        destroyElement(element);
      } else {
        ensureFresh(element);
        if (element.dirty_) build(element);
      }
      continue;
    }
    if (!autoDisposeCandidates_.empty()) {
      const auto key = autoDisposeCandidates_.back();
      autoDisposeCandidates_.pop_back();
      ElementBase* element = find(key);
      if (element && !element->building_ && unobserved(*element)) destroyElement(*element);
      continue;
    }
    break;
  }
}

void ProviderContainer::dispose() {
  checkThread();
  if (disposed_ || disposing_) return;
  disposing_ = true;
  std::vector<ElementBase*> order;
  order.reserve(elements_.size());
  for (auto& [key, element] : elements_) order.push_back(element.get());
  std::sort(order.begin(), order.end(),
            [](const auto* a, const auto* b) { return a->creationIndex_ > b->creationIndex_; });
  // Dependents (watchers and listening builds) go before what they depend on.
  std::set<ElementBase*> visited;
  std::function<void(ElementBase&)> visit = [&](ElementBase& element) {
    if (!visited.insert(&element).second) return;
    std::vector<ElementBase*> dependents;
    for (const auto& link : element.watchers_) dependents.push_back(link->dependent);
    for (const auto& record : element.listeners_) {
      if (record->owner) dependents.push_back(record->owner);
    }
    std::sort(dependents.begin(), dependents.end(),
              [](const auto* a, const auto* b) { return a->creationIndex_ > b->creationIndex_; });
    for (ElementBase* dependent : dependents) visit(*dependent);
    disposeElement(element);
  };
  for (ElementBase* element : order) visit(*element);
  dirty_.clear();
  autoDisposeCandidates_.clear();
  alive_.reset();
  disposed_ = true;
  disposing_ = false;
  overrides_.clear();
  if (depth_ > 0) {
    // A build or listener further up the stack still refers to elements.
    for (auto& [key, element] : elements_) graveyard_.push_back(std::move(element));
  }
  elements_.clear();
}

void ProviderContainer::scheduleBurial() {
  auto* loop = async::EventLoop::currentOrNull();
  if (loop == nullptr) return;  // the destructor releases them
  loop->scheduleMicrotask([this, lifetime = std::weak_ptr<int>(lifetime_)] {
    if (!lifetime.lock() || depth_ > 0) return;  // gone, or a later guard schedules again
    auto buried = std::move(graveyard_);
    graveyard_.clear();
  });
}

void ProviderContainer::reportUncaught(std::exception_ptr error) {
  if (options_.onUncaughtError) {
    try {
      options_.onUncaughtError(error);
    } catch (...) {
    }
    return;
  }
  async::reportUncaught(error);
}

}  // namespace yosk::di
