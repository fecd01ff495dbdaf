/*
 * Exercises the provider container on a hand-driven event loop. Deferred rebuilds and disposals
 * are microtasks, so they wait until a test calls loop.runUntilIdle(), while a read brings a dirty
 * provider up to date at once. Most tests build a small graph, change a notifier's state, then
 * compare build counts, heard values or journal entries with an exact list. The shared provider
 * declarations hold no values: each test creates its own containers, and the values live there.
 * The journal and the build counter are global, so they have to be reset before use.
 */
#include "core/di/provider_container.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/async/manual_event_loop.h"
#include "core/di/any_provider.h"
#include "core/di/family.h"
#include "core/di/notifier_provider.h"
#include "core/di/provider.h"

namespace yosk::di {
namespace {

using ::testing::ElementsAre;

// Records what happens, in order, across the providers of one test.
std::vector<std::string>& journal() {
  // A static inside a function, because the providers declared at namespace scope write here and
  // have no fixture to capture.
  static std::vector<std::string> entries;
  return entries;
}

class ProviderTest : public ::testing::Test {
 protected:
  // The journal outlives a test. Without this, entries left by an earlier test in the same process
  // would break the exact ElementsAre comparisons.
  void SetUp() override { journal().clear(); }

  ContainerOptions recordingUncaught() {
    // Takes the place of the event loop's uncaught-error handler, so a test can count failures.
    // The lambda holds the fixture's address, so a container using it must end before the fixture
    // does; containers that are locals of a test body do.
    return {.onUncaughtError = [this](std::exception_ptr e) { uncaught.push_back(e); }};
  }
  static std::string messageOf(std::exception_ptr e) {
    // Rethrowing is how the object behind an exception_ptr is reached. The pointer must not be
    // null, and an exception not derived from std::exception passes on to the caller.
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      return ex.what();
    }
  }

  // As a fixture member the loop exists before a test body creates its containers and outlives
  // them. No container is handed the loop: it schedules on the current one.
  async::ManualEventLoop loop;
  std::vector<std::exception_ptr> uncaught;
};

// ---- watch, read and select ----

struct Pair {
  int a = 0;
  int b = 0;
  // Makes the state comparable, so setting an equal pair is no change: setA(0) on {0, 0} notifies
  // nobody.
  bool operator==(const Pair&) const = default;
};

class PairNotifier : public Notifier<Pair> {
 public:
  Pair build() override { return {}; }
  // The state is replaced as a whole, so the other field is copied from the current state.
  void setA(int a) { setState({a, state().b}); }
  void setB(int b) { setState({state().a, b}); }
};

inline const auto pairProvider = NotifierProvider<PairNotifier>("pairProvider");

// Shared by the three providers below. Each test that reads it sets it to zero first.
int builds = 0;
// Depends on the whole pair, so a change of b rebuilds it too, although the value it returns stays
// the same.
inline const auto watchesWhole = Provider<int>("watchesWhole", [](const Ref& ref) {
  ++builds;
  return ref.watch(pairProvider).a;
});
// Reading records no dependency, so the value of the first build stays: after setA(1) this still
// yields 0.
inline const auto readsOnly = Provider<int>("readsOnly", [](const Ref& ref) {
  ++builds;
  return ref.read(pairProvider).a;
});
// The selector's change tracker remembers the last a. After setB(5) it compares 0 with 0 and the
// provider does not become dirty.
inline const auto selectsA = Provider<int>("selectsA", [](const Ref& ref) {
  ++builds;
  return ref.watch(pairProvider.select([](const Pair& p) { return p.a; }));
});

// One row of the table below. The dependent is held by address, which works because it points at a
// namespace-scope provider, and change is a plain function pointer, so its lambdas cannot capture.
struct RebuildCase {
  std::string name;
  const Provider<int>* dependent;
  void (*change)(PairNotifier&);
  int expectedBuilds;  // including the first
  int expectedValue;
};

class RebuildTest : public ProviderTest, public ::testing::WithParamInterface<RebuildCase> {};

TEST_P(RebuildTest, RebuildsOnlyWhenWhatItWatchedChanged) {
  const auto& c = GetParam();
  ProviderContainer container;
  builds = 0;
  // The first read performs build number one, which expectedBuilds includes.
  EXPECT_EQ(container.read(*c.dependent), 0);
  c.change(*container.read(pairProvider.notifier()));
  // Gives a dirty dependent the chance to rebuild in the microtask. The read that follows must
  // then find it fresh and add no further build.
  loop.runUntilIdle();
  EXPECT_EQ(container.read(*c.dependent), c.expectedValue);
  EXPECT_EQ(builds, c.expectedBuilds);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RebuildTest,
    ::testing::Values(
        RebuildCase{"watchChanged", &watchesWhole, [](PairNotifier& n) { n.setA(1); }, 2, 1},
        RebuildCase{"watchOtherField", &watchesWhole, [](PairNotifier& n) { n.setB(1); }, 2, 0},
        RebuildCase{"watchSameValue", &watchesWhole, [](PairNotifier& n) { n.setA(0); }, 1, 0},
        RebuildCase{"readNeverRebuilds", &readsOnly, [](PairNotifier& n) { n.setA(1); }, 1, 0},
        RebuildCase{"selectorChanged", &selectsA, [](PairNotifier& n) { n.setA(2); }, 2, 2},
        RebuildCase{"selectorSuppresses", &selectsA, [](PairNotifier& n) { n.setB(5); }, 1, 0},
        RebuildCase{"twoChangesOneRebuild", &watchesWhole,
                    [](PairNotifier& n) {
                      // The first change makes the dependent dirty and the second finds it dirty
                      // already. The single rebuild sees a = 3, which gives 2 builds and the value
                      // 3.
                      n.setA(1);
                      n.setA(3);
                    },
                    2, 3}),
    [](const auto& info) { return info.param.name; });

TEST_F(ProviderTest, DirtyDependentIsRebuiltOnReadBeforeTheMicrotask) {
  ProviderContainer container;
  builds = 0;
  EXPECT_EQ(container.read(watchesWhole), 0);
  container.read(pairProvider.notifier())->setA(7);
  EXPECT_EQ(container.read(watchesWhole), 7);  // no loop turn needed
  // The read has already rebuilt the provider, so the pending microtask must find nothing to do:
  // the count stays at 2 and does not reach 3.
  loop.runUntilIdle();
  EXPECT_EQ(builds, 2);
}

TEST_F(ProviderTest, ListenersHearPreviousAndNextOnceAndSelectorsFilter) {
  ProviderContainer container;
  std::vector<std::pair<std::optional<int>, int>> whole;
  std::vector<std::pair<std::optional<int>, int>> selected;
  // The subscriptions are kept in variables because one closes when it is destroyed. They are
  // declared after the vectors their callbacks fill, so they close before those vectors go.
  auto s1 = container.listen(
      watchesWhole, [&](const std::optional<int>& p, const int& n) { whole.emplace_back(p, n); },
      {.fireImmediately = true});
  auto s2 = container.listen(pairProvider.select([](const Pair& p) { return p.b; }),
                             [&](const std::optional<int>& p, const int& n) { selected.emplace_back(p, n); });
  auto notifier = container.read(pairProvider.notifier());
  // Both changes fall in one turn, so watchesWhole rebuilds once and its listener hears (0, 2)
  // without the intermediate 1. The selector on b stays silent, since b is still 0.
  notifier->setA(1);
  notifier->setA(2);
  loop.runUntilIdle();
  // The selector hears (0, 4). watchesWhole rebuilds as well, but its result is 2 again, and an
  // equal value is not announced.
  notifier->setB(4);
  loop.runUntilIdle();
  EXPECT_THAT(whole, ElementsAre(std::pair<std::optional<int>, int>{std::nullopt, 0},
                                 std::pair<std::optional<int>, int>{0, 2}));
  EXPECT_THAT(selected, ElementsAre(std::pair<std::optional<int>, int>{0, 4}));
}

// ---- notifier lifetime and rebuild order ----

inline const auto tokenProvider = NotifierProvider<PairNotifier>("tokenProvider");

// Journals construction apart from building, so that a rebuild on the same object can be told from
// a new object.
class Session : public Notifier<std::string> {
 public:
  Session() { journal().push_back("construct"); }
  std::string build() override {
    const int token = ref().watch(tokenProvider).a;
    journal().push_back("build " + std::to_string(token));
    // The token is captured by value, so the clean-up names the build that registered it even when
    // the token has since changed.
    ref().onDispose([token] { journal().push_back("dispose " + std::to_string(token)); });
    return "token " + std::to_string(token);
  }
};

inline const auto sessionProvider = NotifierProvider<Session>("sessionProvider");

TEST_F(ProviderTest, NotifierSurvivesRebuildsWhileOnDisposeRunsPerBuild) {
  ProviderContainer container;
  // The listener builds the session with token 0. It does not ask for fireImmediately, so that
  // first value is not journaled as heard.
  auto sub = container.listen(sessionProvider, [](const auto& previous, const std::string& next) {
    journal().push_back("heard " + previous.value_or("-") + " -> " + next);
  });
  const auto first = container.read(sessionProvider.notifier());
  container.read(tokenProvider.notifier())->setA(1);
  loop.runUntilIdle();
  container.read(tokenProvider.notifier())->setA(2);
  loop.runUntilIdle();
  EXPECT_EQ(container.read(sessionProvider.notifier()), first);
  // Disposes explicitly, because the destructor would add "dispose 2" after the journal has been
  // compared.
  container.dispose();
  // In each round the old build's clean-up comes first, then the new build, then the listener.
  // "construct" appears once for three builds.
  EXPECT_THAT(journal(), ElementsAre("construct", "build 0", "dispose 0", "build 1",
                                     "heard token 0 -> token 1", "dispose 1", "build 2",
                                     "heard token 1 -> token 2", "dispose 2"));
  // The local shared pointer keeps the notifier object alive past the disposal, so it can still be
  // asked.
  EXPECT_FALSE(first->mounted());
}

TEST_F(ProviderTest, InvalidateSelfRebuildsOnTheNextMicrotask) {
  int count = 0;
  // Each build overwrites this handle, so the first build's Ref has to be copied before the
  // rebuild.
  Ref kept;
  const Provider<int> counted("counted", [&](const Ref& ref) {
    kept = ref;
    return ++count;
  });
  ProviderContainer container;
  auto sub = container.listen(counted, [](const auto&, const int&) {});
  const Ref firstBuild = kept;
  firstBuild.invalidateSelf();
  // Invalidating marks the provider dirty and does not build: the count moves from 1 to 2 when the
  // loop runs.
  EXPECT_EQ(count, 1);
  loop.runUntilIdle();
  EXPECT_EQ(count, 2);
  EXPECT_FALSE(firstBuild.mounted());
  // The handle belongs to the build that the second one replaced, so reading through it throws
  // even though the provider itself is alive.
  EXPECT_THROW(firstBuild.read(counted), StateError);
  firstBuild.invalidateSelf();  // a stale Ref is ignored
  loop.runUntilIdle();
  EXPECT_EQ(count, 2);
}

// ---- disposal ----

Provider<int> journaled(const std::string& name, std::vector<const Provider<int>*> deps) {
  // The name and the list are copied into the lambda because it runs after this function has
  // returned. The list holds plain pointers, so the providers it points to must outlive every
  // build.
  return Provider<int>(name, [name, deps](const Ref& ref) {
    // Watching comes before the journal entry, so the dependencies write their "create" lines
    // first.
    for (const auto* dep : deps) ref.watch(*dep);
    journal().push_back("create " + name);
    ref.onDispose([name] { journal().push_back("dispose " + name); });
    return 0;
  });
}

TEST_F(ProviderTest, DisposalRunsDependentsBeforeDependencies) {
  const auto base = journaled("base", {});
  const auto middle = journaled("middle", {&base});
  const auto top = journaled("top", {&middle, &base});
  const auto lone = journaled("lone", {});
  {
    // The inner scope lets the container's destructor do the disposal, so its entries are in the
    // journal before the comparison.
    ProviderContainer container;
    container.read(lone);
    container.read(top);
    journal().push_back("end of scope");
  }
  // The build of top starts first but waits for middle, which waits for base, so they are created
  // as base, middle, top. Disposal is the exact reverse and ends with lone.
  EXPECT_THAT(journal(), ElementsAre("create lone", "create base", "create middle", "create top",
                                     "end of scope", "dispose top", "dispose middle",
                                     "dispose base", "dispose lone"));
}

TEST_F(ProviderTest, DisposedContainerRefusesReadsAndClosesSubscriptions) {
  ProviderContainer container;
  auto sub = container.listen(pairProvider, [](const auto&, const Pair&) {});
  auto notifier = container.read(pairProvider.notifier());
  container.dispose();
  EXPECT_FALSE(sub.isActive());
  EXPECT_THROW(container.read(pairProvider), StateError);
  notifier->setA(3);  // ignored: the notifier is unmounted
  EXPECT_FALSE(notifier->mounted());
  // Closes a subscription that already ended with its container. The destructor closes it once
  // more after this.
  sub.close();
}

// ---- overrides ----

struct Service {
  int id;
};
// The default makes a new object for each container, so comparing the pointers shows whether a
// container used an override.
inline const auto serviceProvider = Provider<std::shared_ptr<Service>>(
    "serviceProvider", [](const Ref&) { return std::make_shared<Service>(Service{0}); });

TEST_F(ProviderTest, OverrideValueIsSharedByIdentityAcrossContainers) {
  const auto shared = std::make_shared<Service>(Service{42});
  auto first = std::make_unique<ProviderContainer>(std::vector{serviceProvider.overrideWithValue(shared)});
  auto second = std::make_unique<ProviderContainer>(std::vector{serviceProvider.overrideWithValue(shared)});
  ProviderContainer plain;
  EXPECT_EQ(first->read(serviceProvider), shared);
  EXPECT_EQ(second->read(serviceProvider), shared);
  EXPECT_NE(plain.read(serviceProvider), shared);
  first.reset();  // disposing one container leaves the shared object to the other
  EXPECT_EQ(second->read(serviceProvider)->id, 42);
  second->dispose();  // a disposed container keeps nothing alive
  // Both containers, with their overrides and elements, have let go of the object, which leaves
  // the local pointer as its one owner. The second container still exists here, so its disposal
  // did the releasing.
  EXPECT_EQ(shared.use_count(), 1);
}

TEST_F(ProviderTest, OverrideKindsReplaceTheBuild) {
  // Replaces the initial state and inherits the setters, so the overridden notifier can still be
  // changed.
  class FakePairs : public PairNotifier {
   public:
    Pair build() override { return {9, 9}; }
  };
  ProviderContainer container({
      watchesWhole.overrideWith([](const Ref& ref) { return ref.watch(pairProvider).b * 10; }),
      pairProvider.overrideWith([] { return std::make_shared<FakePairs>(); }),
  });
  EXPECT_EQ(container.read(watchesWhole), 90);
  // The state goes from {9, 9} to {9, 1}, so the dependent goes from 90 to 10. The overriding
  // build tracks its watch like the default one, and the read needs no loop turn.
  container.read(pairProvider.notifier())->setB(1);
  EXPECT_EQ(container.read(watchesWhole), 10);
}

TEST_F(ProviderTest, SecondOverrideOfTheSameProviderIsRefused) {
  try {
    // The check belongs to the constructor and goes by provider identity. Nothing is built, so the
    // null values play no part.
    ProviderContainer container({serviceProvider.overrideWithValue(nullptr),
                                 serviceProvider.overrideWithValue(nullptr)});
    FAIL() << "accepted";
  } catch (const ArgumentError& e) {
    EXPECT_STREQ(e.what(), "Provider serviceProvider is overridden more than once");
  }
}

// ---- failures ----

inline const auto insideOnlyProvider = Provider<int>("insideOnlyProvider", [](const Ref&) -> int {
  // The lambda never returns, which is why its result type is written out as int.
  throw StateError("DeviceRuntimeIdentity is only available inside a Device runtime");
});
inline const auto dependsOnInsideOnly = Provider<int>(
    "dependsOnInsideOnly", [](const Ref& ref) { return ref.watch(insideOnlyProvider) + 1; });

TEST_F(ProviderTest, FailingDefaultKeepsItsErrorAndReportsItOnce) {
  ProviderContainer container({}, recordingUncaught());
  // The second pass finds the stored error and rethrows it without another build, so the handler
  // gets no second report.
  for (int i = 0; i < 2; ++i) {
    try {
      container.read(insideOnlyProvider);
      FAIL() << "no error";
    } catch (const StateError& e) {
      EXPECT_STREQ(e.what(), "DeviceRuntimeIdentity is only available inside a Device runtime");
    }
  }
  // The watch rethrows the stored error inside the dependent's build. That build fails too and
  // adds its own report, without running the dependency again.
  EXPECT_THROW(container.read(dependsOnInsideOnly), StateError);
  // The default's build and its dependent's build failed once each.
  ASSERT_EQ(uncaught.size(), 2u);
  EXPECT_EQ(messageOf(uncaught[0]), "DeviceRuntimeIdentity is only available inside a Device runtime");
}

TEST_F(ProviderTest, EagerListenOfAFailingBuildReachesTheUncaughtHandlerOnly) {
  ProviderContainer container({}, recordingUncaught());
  int calls = 0;
  // Declared outside the macro, because EXPECT_NO_THROW runs its statement in a scope of its own
  // and the subscription has to live on.
  ProviderSubscription sub;
  EXPECT_NO_THROW(sub = container.listen(
                      insideOnlyProvider, [&](const auto&, const int&) { ++calls; },
                      {.fireImmediately = true}));
  EXPECT_TRUE(sub.isActive());
  // There is no value to deliver at once and no onError to receive the error, so the listener is
  // not called at all.
  EXPECT_EQ(calls, 0);
  ASSERT_EQ(uncaught.size(), 1u);
  EXPECT_THROW(container.read(insideOnlyProvider), StateError);  // the error stays in the provider
  std::exception_ptr heard;
  // Listening again does not repeat the failed build. The stored error goes to onError during this
  // call, and the uncaught count stays at 1.
  auto withHandler = container.listen(
      insideOnlyProvider, [&](const auto&, const int&) { ++calls; },
      {.fireImmediately = true, .onError = [&](std::exception_ptr e) { heard = e; }});
  EXPECT_EQ(messageOf(heard), "DeviceRuntimeIdentity is only available inside a Device runtime");
  EXPECT_EQ(uncaught.size(), 1u);
}

// cycleA is declared before cycleB and cannot name it, so it goes through this pointer. It is null
// until a test sets it, which must happen before cycleA is first built.
const Provider<int>* cycleTarget = nullptr;
const Provider<int> cycleA("cycleA", [](const Ref& ref) { return ref.watch(*cycleTarget); });
const Provider<int> cycleB("cycleB", [](const Ref& ref) { return ref.watch(cycleA); });

TEST_F(ProviderTest, EagerListOfProvidersOfEveryKind) {
  ProviderContainer container({}, recordingUncaught());
  // AnyProvider hides the value type, so providers of int and of string fit in one list. The
  // failing one stands in the middle to show that the provider after it is still built.
  const std::vector<AnyProvider> eager = {watchesWhole, insideOnlyProvider, sessionProvider};
  std::vector<ProviderSubscription> subscriptions;
  for (const auto& provider : eager) {
    EXPECT_NO_THROW(subscriptions.push_back(provider.listen(container))) << provider.name();
  }
  EXPECT_TRUE(container.exists(watchesWhole));
  EXPECT_TRUE(container.exists(sessionProvider));
  ASSERT_EQ(uncaught.size(), 1u);
  EXPECT_EQ(messageOf(uncaught[0]), "DeviceRuntimeIdentity is only available inside a Device runtime");
}

TEST_F(ProviderTest, CircularDependencyIsAnError) {
  // Closes the loop: building cycleA watches cycleB, whose build watches cycleA while that is
  // still building.
  cycleTarget = &cycleB;
  ProviderContainer container({}, recordingUncaught());
  try {
    container.read(cycleA);
    FAIL() << "no error";
  } catch (const StateError& e) {
    EXPECT_STREQ(e.what(), "Circular dependency: cycleA was read while it builds");
  }
  // The error first fails the build of cycleB and then, passing through its watch, the build of
  // cycleA. Each failed build is reported once.
  EXPECT_EQ(uncaught.size(), 2u);
}

// ---- families ----

struct Query {
  std::string text;
  int page = 0;
  // Family arguments are ordered with std::less inside the container's map, so a key type needs an
  // ordering. The defaulted comparison orders by text, then page, and brings == with it.
  auto operator<=>(const Query&) const = default;
};

inline const auto queryFamily = ProviderFamily<Provider<std::string>, Query>(
    "queryFamily", [](const Ref&, const Query& q) {
      // Journaled once for each build, so the journal shows how many members were really made.
      journal().push_back("fetch " + q.text + "#" + std::to_string(q.page));
      return q.text + "#" + std::to_string(q.page);
    });

struct Clock {
  int offset;
};
class ClockRuntime : public Notifier<int> {
 public:
  // The family passes its argument to this constructor. The notifier then shares ownership of the
  // clock for as long as it lives.
  explicit ClockRuntime(const std::shared_ptr<Clock>& clock) : clock_(clock) {}
  int build() override { return clock_->offset; }

 private:
  std::shared_ptr<Clock> clock_;
};
inline const auto runtimeFamily =
    ProviderFamily<NotifierProvider<ClockRuntime>, std::shared_ptr<Clock>>("runtimeFamily");

TEST_F(ProviderTest, FamilyMembersAreKeyedByValue) {
  ProviderContainer container;
  EXPECT_EQ(container.read(queryFamily({"jazz", 1})), "jazz#1");
  EXPECT_EQ(container.read(queryFamily({"jazz", 1})), "jazz#1");  // equal query, same member
  EXPECT_EQ(container.read(queryFamily({"jazz", 2})), "jazz#2");
  EXPECT_EQ(container.read(queryFamily({"rock", 1})), "rock#1");
  // Four reads but three builds, because the two equal queries lead to one member.
  EXPECT_THAT(journal(), ElementsAre("fetch jazz#1", "fetch jazz#2", "fetch rock#1"));
  EXPECT_TRUE(container.exists(queryFamily({"jazz", 2})));
  // Asking does not create the member, so a query that was never read stays absent.
  EXPECT_FALSE(container.exists(queryFamily({"pop", 1})));
}

TEST_F(ProviderTest, FamilyMembersAreKeyedByIdentityForSharedObjects) {
  ProviderContainer container;
  const auto clock = std::make_shared<Clock>(Clock{5});
  auto twin = std::make_shared<Clock>(Clock{5});  // equal contents, another object
  const auto a = container.read(runtimeFamily(clock).notifier());
  // std::less on shared pointers compares addresses, so the same object finds the same member,
  // while the twin with equal contents gets its own.
  EXPECT_EQ(container.read(runtimeFamily(clock).notifier()), a);
  EXPECT_NE(container.read(runtimeFamily(twin).notifier()), a);
  EXPECT_EQ(container.read(runtimeFamily(clock)), 5);
  // The family keeps no argument alive beyond the container's members.
  std::weak_ptr<Clock> released = twin;
  // Drops the test's own reference, so from here on the container alone keeps the twin alive. The
  // pointer a does not matter here: it holds the notifier made for the other clock.
  twin.reset();
  EXPECT_FALSE(released.expired());
  container.dispose();
  EXPECT_TRUE(released.expired());
}

TEST_F(ProviderTest, FamilyMemberOverride) {
  // The override applies to one argument. Page 2 of the same text has another key and is built by
  // the family's default.
  ProviderContainer container({queryFamily({"jazz", 1}).overrideWithValue("cached")});
  EXPECT_EQ(container.read(queryFamily({"jazz", 1})), "cached");
  EXPECT_EQ(container.read(queryFamily({"jazz", 2})), "jazz#2");
}

// ---- auto-dispose ----

inline const auto screenStateProvider = Provider<std::shared_ptr<int>>(
    "screenStateProvider",
    [](const Ref& ref) {
      journal().push_back("create screen");
      ref.onDispose([] { journal().push_back("dispose screen"); });
      // A fresh allocation per build lets a test tell instances apart by address.
      return std::make_shared<int>(0);
    },
    Disposal::autoDispose);
inline const auto screenWatcher = Provider<int>(
    "screenWatcher", [](const Ref& ref) { return *ref.watch(screenStateProvider); },
    Disposal::autoDispose);

TEST_F(ProviderTest, AutoDisposeAfterTheLastSubscriptionCloses) {
  ProviderContainer container;
  auto first = container.listen(screenStateProvider, [](const auto&, const auto&) {});
  auto second = container.listen(screenStateProvider, [](const auto&, const auto&) {});
  const auto value = container.read(screenStateProvider);
  first.close();
  // One listener is left, so the provider has to survive this turn.
  loop.runUntilIdle();
  EXPECT_TRUE(container.exists(screenStateProvider));
  second.close();
  EXPECT_TRUE(container.exists(screenStateProvider));  // disposal waits for a microtask
  loop.runUntilIdle();
  EXPECT_FALSE(container.exists(screenStateProvider));
  auto third = container.listen(screenStateProvider, [](const auto&, const auto&) {});
  // The old pointer is still held, so its address cannot be reused and a differing pointer proves
  // that a new build took place.
  EXPECT_NE(container.read(screenStateProvider), value);
  EXPECT_THAT(journal(), ElementsAre("create screen", "dispose screen", "create screen"));
}

TEST_F(ProviderTest, AutoDisposeFollowsWatchersAndPlainReads) {
  ProviderContainer container;
  {
    // The subscription observes screenWatcher alone. screenStateProvider has no listener and lives
    // through the watch.
    auto sub = container.listen(screenWatcher, [](const auto&, const auto&) {});
    loop.runUntilIdle();
    EXPECT_TRUE(container.exists(screenStateProvider));  // kept by its watcher
  }
  // Disposal travels down the chain: with screenWatcher gone its watch ends, which leaves
  // screenStateProvider unobserved. Both go before the loop is idle.
  loop.runUntilIdle();
  EXPECT_FALSE(container.exists(screenWatcher));
  EXPECT_FALSE(container.exists(screenStateProvider));
  container.read(screenStateProvider);  // a read alone does not keep it
  loop.runUntilIdle();
  EXPECT_FALSE(container.exists(screenStateProvider));
  // Closing and reopening within one turn keeps the same instance.
  auto a = container.listen(screenStateProvider, [](const auto&, const auto&) {});
  const auto value = container.read(screenStateProvider);
  a.close();
  // The new listener is there before the pending check runs, so the check finds the provider
  // observed and keeps it.
  auto b = container.listen(screenStateProvider, [](const auto&, const auto&) {});
  loop.runUntilIdle();
  EXPECT_EQ(container.read(screenStateProvider), value);
}

// ---- ref.listen and exists ----

TEST_F(ProviderTest, RefListenEndsWithTheBuildThatRegisteredIt) {
  std::vector<int> heard;
  const Provider<int> follower("follower", [&](const Ref& ref) {
    // This listen creates no dependency, so a change of the pair is heard without rebuilding
    // follower. Rebuilds come from the token watched below.
    ref.listen(pairProvider, [&](const auto&, const Pair& next) { heard.push_back(next.a); });
    return ref.watch(tokenProvider).a;
  });
  ProviderContainer container;
  auto sub = container.listen(follower, [](const auto&, const auto&) {});
  container.read(pairProvider.notifier())->setA(1);
  container.read(tokenProvider.notifier())->setA(1);  // rebuild: a new listen replaces the old
  loop.runUntilIdle();
  container.read(pairProvider.notifier())->setA(2);
  // The 2 appears once. Had the first build's listener survived the rebuild, it would have been
  // heard twice. No loop turn is needed, because a notifier's own listeners are called during the
  // change.
  EXPECT_THAT(heard, ElementsAre(1, 2));
  EXPECT_FALSE(container.exists(sessionProvider));
  EXPECT_TRUE(container.exists(pairProvider));
}

}  // namespace
}  // namespace yosk::di

namespace yosk::di {
namespace {

// ---- callbacks that misbehave ----

TEST_F(ProviderTest, ThrowingCallbacksAreReportedAndTheRestStillRuns) {
  const Provider<int> fragile("fragile", [](Ref ref) {
    // Throws on purpose. The failure must be reported without stopping the next clean-up or the
    // rebuild.
    ref.onDispose([] { throw StateError("dispose failed"); });
    ref.onDispose([] { journal().push_back("second onDispose"); });
    return ref.watch(pairProvider).a;
  });
  ProviderContainer container({}, recordingUncaught());
  std::vector<int> heard;
  // Declared before the listen call so that the callback can refer to the subscription it belongs
  // to.
  ProviderSubscription selfClosing;
  auto throwing = container.listen(fragile, [](const auto&, const int&) { throw FormatError("listener failed"); });
  selfClosing = container.listen(fragile, [&](const auto&, const int& next) {
    heard.push_back(next);
    selfClosing.close();  // closing inside its own callback
  });
  auto steady = container.listen(fragile, [&](const auto&, const int& next) { heard.push_back(next * 10); });
  container.read(pairProvider.notifier())->setA(1);
  loop.runUntilIdle();
  container.read(pairProvider.notifier())->setA(2);
  loop.runUntilIdle();
  // The first change gives 1 to the self-closing listener and 10 to the steady one. After the
  // second change just the steady one is left, with 20.
  EXPECT_THAT(heard, ElementsAre(1, 10, 20));
  std::vector<std::string> messages;
  for (const auto& e : uncaught) messages.push_back(messageOf(e));
  // In each round the clean-up fails before the rebuild and the listener after it, which fixes the
  // order of the messages.
  EXPECT_THAT(messages,
              ElementsAre("dispose failed", "listener failed", "dispose failed", "listener failed"));
  EXPECT_THAT(journal(), ElementsAre("second onDispose", "second onDispose"));
}

TEST_F(ProviderTest, DisposingFromInsideAListenerIsSafe) {
  auto container = std::make_unique<ProviderContainer>();
  const auto middle = journaled("middle", {&watchesWhole});
  auto sub = container->listen(middle, [](const auto&, const int&) {});
  // Disposes the container while the notification that called this listener is still running.
  auto stop = container->listen(pairProvider, [&](const auto&, const Pair&) { container->dispose(); });
  container->read(pairProvider.notifier())->setA(1);
  EXPECT_TRUE(container->isDisposed());
  EXPECT_FALSE(sub.isActive());
  // The change also reached providers that would have to rebuild. The journal shows that no
  // rebuild follows in a disposed container: "create middle" occurs once.
  loop.runUntilIdle();
  EXPECT_THAT(journal(), ElementsAre("create middle", "dispose middle"));
}

class SelfSetter : public Notifier<int> {
 public:
  int build() override {
    // Throws out of build(), so the return is not reached and the provider ends up with a build
    // error, reported once.
    setState(1);
    return 0;
  }
};
inline const auto selfSetterProvider = NotifierProvider<SelfSetter>("selfSetterProvider");

TEST_F(ProviderTest, NotifierCannotSetItsStateWhileItBuilds) {
  ProviderContainer container({}, recordingUncaught());
  try {
    container.read(selfSetterProvider);
    FAIL() << "no error";
  } catch (const StateError& e) {
    EXPECT_STREQ(e.what(), "selfSetterProvider cannot change its state while it builds");
  }
  EXPECT_EQ(uncaught.size(), 1u);
}

}  // namespace
}  // namespace yosk::di

namespace yosk::di {
namespace {

// With no == two states cannot be compared, and sameValue then counts every new state as a change.
struct Opaque {
  int v;  // no ==
};

class ListNotifier : public Notifier<std::vector<Opaque>> {
 public:
  std::vector<Opaque> build() override { return {}; }
  void put(std::vector<Opaque> v) { setState(std::move(v)); }
};
inline const auto opaqueListProvider = NotifierProvider<ListNotifier>("opaqueListProvider");

class PairsNotifier : public Notifier<std::vector<Pair>> {
 public:
  std::vector<Pair> build() override { return {}; }
  void put(std::vector<Pair> v) { setState(std::move(v)); }
};
inline const auto pairListProvider = NotifierProvider<PairsNotifier>("pairListProvider");

TEST_F(ProviderTest, EqualStatesAreSilentOnlyWhenTheyCanBeCompared) {
  ProviderContainer container;
  int opaqueHeard = 0;
  int pairHeard = 0;
  auto a = container.listen(opaqueListProvider, [&](const auto&, const auto&) { ++opaqueHeard; });
  auto b = container.listen(pairListProvider, [&](const auto&, const auto&) { ++pairHeard; });
  // The second pass sets equal contents again. The pair list compares equal and stays silent,
  // while the opaque list notifies again.
  for (int i = 0; i < 2; ++i) {
    container.read(opaqueListProvider.notifier())->put({{1}});
    container.read(pairListProvider.notifier())->put({{1, 2}});
  }
  EXPECT_EQ(opaqueHeard, 2);  // no == on the element: every state is news
  EXPECT_EQ(pairHeard, 1);
}

}  // namespace
}  // namespace yosk::di

namespace yosk::di {
namespace {

// ---- re-entrancy ----

class Level : public Notifier<int> {
 public:
  int build() override { return 0; }
  void set(int v) { setState(v); }
};
inline const auto levelProvider = NotifierProvider<Level>("levelProvider");

TEST_F(ProviderTest, StateChangedInsideAListenerReachesEveryListenerOnce) {
  using Heard = std::pair<std::optional<int>, int>;
  ProviderContainer container;
  std::vector<Heard> clamping;
  std::vector<Heard> later;
  auto a = container.listen(levelProvider, [&](const std::optional<int>& p, const int& n) {
    clamping.emplace_back(p, n);
    // Changes the state from within its own notification. The nested call delivers 10, which is
    // not above 10, so the recursion ends there.
    if (n > 10) container.read(levelProvider.notifier())->set(10);
  });
  auto b = container.listen(levelProvider, [&](const std::optional<int>& p, const int& n) { later.emplace_back(p, n); });
  container.read(levelProvider.notifier())->set(15);
  EXPECT_THAT(clamping, ElementsAre(Heard{0, 15}, Heard{15, 10}));
  // The nested change tells this listener (0, 10) before the outer notification gets to it. The
  // outer one must then skip it. The change tracker cannot do that, as it reports a change each
  // time for a whole provider.
  EXPECT_THAT(later, ElementsAre(Heard{0, 10}));  // never (10, 10)
}

// The container is disposed by an onDispose callback while the element runs it.
TEST_F(ProviderTest, DisposingFromAnOnDisposeCallbackIsSafe) {
  enum class Trigger { rebuildOnRead, rebuildInMicrotask, autoDispose };
  for (const auto trigger : {Trigger::rebuildOnRead, Trigger::rebuildInMicrotask, Trigger::autoDispose}) {
    // The build's clean-up needs the container, which is created after the provider, so it goes
    // through a pointer filled in later.
    ProviderContainer* current = nullptr;
    int builds = 0;
    const Provider<int> stopping(
        "stopping",
        [&](const Ref& ref) {
          ++builds;
          ref.onDispose([&] { current->dispose(); });
          return ref.watch(levelProvider);
        },
        trigger == Trigger::autoDispose ? Disposal::autoDispose : Disposal::keepAlive);
    auto container = std::make_unique<ProviderContainer>();
    current = container.get();
    auto sub = container->listen(stopping, [](const auto&, const int&) {});
    switch (trigger) {
      case Trigger::rebuildOnRead:
        container->read(levelProvider.notifier())->set(1);
        // The read tears down the old build first. Its clean-up disposes the container, so the
        // read throws where it would otherwise build again.
        EXPECT_THROW(container->read(stopping), StateError);
        break;
      case Trigger::rebuildInMicrotask:
        container->read(levelProvider.notifier())->set(1);
        // Nothing reads the provider here, so the rebuild and the disposal inside it happen when
        // the loop runs.
        break;
      case Trigger::autoDispose:
        // Closing the last subscription leaves the provider unobserved, so the clean-up runs from
        // the auto-dispose microtask.
        sub.close();
        break;
    }
    loop.runUntilIdle();
    EXPECT_TRUE(container->isDisposed());
    EXPECT_EQ(builds, 1) << "no build runs in a disposed container";
  }
}

// A container disposed from inside its own work lets go of its elements and
// of the host objects its overrides hold once that work returns, not only
// when the container object goes.
TEST_F(ProviderTest, DisposalFromInsideItsOwnWorkReleasesWhatTheContainerHeld) {
  enum class From { listener, build, onDispose };
  for (const auto from : {From::listener, From::build, From::onDispose}) {
    SCOPED_TRACE(static_cast<int>(from));
    const auto host = std::make_shared<Service>(Service{7});
    auto container = std::make_unique<ProviderContainer>(std::vector{serviceProvider.overrideWithValue(host)});
    ProviderContainer* current = container.get();
    const Provider<int> user("user", [&](const Ref& ref) {
      const int level = ref.watch(levelProvider);
      const int value = ref.watch(serviceProvider)->id + level;
      // Registered by the first build in this case alone. The rebuild caused by the level change
      // runs it.
      if (from == From::onDispose) ref.onDispose([&] { current->dispose(); });
      // The first build sees level 0 and leaves the container alone. The rebuild sees 1 and
      // disposes it while still running.
      if (from == From::build && level > 0) current->dispose();
      return value;
    });
    auto sub = container->listen(user, [&](const auto&, const int&) {
      // Reached when the value goes from 7 to 8 after the level change.
      if (from == From::listener) current->dispose();
    });
    container->read(levelProvider.notifier())->set(1);
    // Runs the rebuild that triggers the disposal and also the later microtask that releases the
    // elements.
    loop.runUntilIdle();
    EXPECT_TRUE(container->isDisposed());
    // The container object still exists at this point, so a count of one shows that the disposal
    // itself released the override and the elements.
    EXPECT_EQ(host.use_count(), 1);
  }
}

// A notifier object belongs to one container: a second one is refused
// instead of taking it over.
TEST_F(ProviderTest, NotifierInstanceMountedInAnotherContainerIsRefused) {
  auto shared = std::make_shared<Level>();
  // The factory returns the same object on each call, so the containers below compete for one
  // notifier.
  const auto override = levelProvider.overrideWith([shared] { return shared; });
  ProviderContainer first({override});
  // Records failures because the refused notifier makes a build fail, and that failure is reported
  // as uncaught.
  ProviderContainer second({override}, recordingUncaught());
  EXPECT_EQ(first.read(levelProvider.notifier()), shared);
  EXPECT_THROW(second.read(levelProvider), StateError);
  // The refused attempt must leave the notifier attached to the first container, so the change
  // shows up there.
  shared->set(3);
  EXPECT_EQ(first.read(levelProvider), 3);
  // Disposing the container that was refused must not unmount a notifier it never owned.
  second.dispose();
  EXPECT_TRUE(shared->mounted());  // still the first container's
  first.dispose();
  ProviderContainer third({override});  // free again once its container is gone
  EXPECT_EQ(third.read(levelProvider.notifier()), shared);
}

}  // namespace
}  // namespace yosk::di
