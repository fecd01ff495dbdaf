/*
 * Stands in for the pairing service, the account service and the persistent stores, with answers
 * that a test sets through public fields. Calls answer at once by default; a test can make them
 * fail, or hold polls and registrations open as promises that it completes later. Stores given the
 * same log show the order of writes across all of them. The fakes also record what they were
 * asked, and some check the arguments themselves.
 */
#pragma once
// Fakes of the pairing flow's collaborators, shared by its tests: a scripted
// pairing service and in-memory stores for the token and the pairing.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/network/identity/device_identity.h"
#include "core/utils/errors.h"
#include "features/pairing/application/device_login_repository.h"
#include "features/pairing/application/pairing_repository.h"

namespace yosk::pairing::testing {

// Answers startPairing and pollPairing from scripts; a poll may be held open
// until the test releases it.
class ScriptedPairingRepository : public PairingRepository {
 public:
  // Codes still to be handed out, first one first. An empty queue makes startPairing fail just as
  // failStart does.
  std::deque<PairingSession> sessions;
  bool failStart = false;
  std::optional<PairedDevice> claim;  // what every poll returns
  bool holdPolls = false;
  // One promise for each held poll, in call order. The flow waits until the test completes the
  // entry.
  std::vector<async::Promise<std::optional<PairedDevice>>> held;
  int starts = 0;
  std::vector<std::string> polledSessions;

  async::Future<PairingSession> startPairing(const std::string& appVersion, const std::string& platform) override {
    ++starts;
    // The expectations sit in the fake, so a test that reaches this call also checks the version
    // and platform sent.
    EXPECT_EQ(appVersion, "0.17.1");
    EXPECT_EQ(platform, "windows");
    // The attempt has been counted by now, but no session is used up, so a later successful start
    // gets the code this one would have had.
    if (failStart || sessions.empty()) return async::Future<PairingSession>::error(StateError("no code today"));
    auto next = sessions.front();
    sessions.pop_front();
    return async::Future<PairingSession>::value(next);
  }
  async::Future<std::optional<PairedDevice>> pollPairing(const std::string& id) override {
    polledSessions.push_back(id);
    // Read at each call: clearing the flag lets later polls through, while those already held stay
    // open.
    if (holdPolls) {
      held.emplace_back();
      return held.back().future();
    }
    return async::Future<std::optional<PairedDevice>>::value(claim);
  }
};

// A store whose writes can fail or take virtual time; every write is logged.
template <class T>
class MemoryStore : public network::ValueStore<T> {
 public:
  // The log is kept by reference and must outlive the store.
  MemoryStore(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
  std::optional<T> value;
  bool failWrites = false;
  async::Duration writeTime{};

  async::Future<std::optional<T>> read() override { return async::Future<std::optional<T>>::value(value); }
  async::Future<void> write(T next) override {
    // With the default of zero there is no suspension, so the write finishes without the clock
    // moving.
    if (writeTime > async::Duration{}) {
      auto wait = async::delay(writeTime);
      co_await wait;
    }
    // Comes after the wait and before any change, so a failed write takes its full time but leaves
    // both the log and the old value as they were.
    if (failWrites) throw StateError(name_ + " write failed");
    log_.push_back(name_);
    value = std::move(next);
  }
  // Succeeds even when failWrites is set, and leaves no entry in the log.
  async::Future<void> clear() override {
    value.reset();
    return async::Future<void>::value();
  }

 private:
  std::vector<std::string>& log_;
  std::string name_;
};

// An account's sign-in, lists and registration from scripts.
class ScriptedLoginRepository : public DeviceLoginRepository {
 public:
  std::string password = "right";
  std::vector<BranchOption> branches;
  std::vector<ZoneOption> zones;
  // Zones that answer the registration with resource exhausted.
  std::vector<std::string> fullZones;
  bool holdRegistration = false;
  std::vector<async::Promise<PairedDevice>> held;
  struct Registration {
    std::string zoneId, name, platform, appVersion;
    bool operator==(const Registration&) const = default;
  };
  std::vector<Registration> registrations;

  async::Future<LoginResult> login(const std::string& email, const std::string& typed) override {
    if (typed != password) {
      return async::Future<LoginResult>::error(ConnectError(ConnectCode::unauthenticated, "invalid credentials"));
    }
    // The token contains the email, so a test can tell which account signed in. The customer id is
    // the one both list calls expect.
    return async::Future<LoginResult>::value(LoginResult{"account-token-for-" + email, "cust-1"});
  }
  async::Future<std::vector<BranchOption>> listBranches(const std::string& customerId) override {
    EXPECT_EQ(customerId, "cust-1");
    return async::Future<std::vector<BranchOption>>::value(branches);
  }
  async::Future<std::vector<ZoneOption>> listZones(const std::string& customerId) override {
    EXPECT_EQ(customerId, "cust-1");
    return async::Future<std::vector<ZoneOption>>::value(zones);
  }
  async::Future<PairedDevice> registerDevice(const std::string& zoneId, const std::string& name,
                                             const std::string& platform, const std::string& appVersion) override {
    // Recorded before the outcome is decided, so refused and held registrations count too.
    registrations.push_back({zoneId, name, platform, appVersion});
    // A full zone is refused at once, even while holdRegistration is set.
    for (const auto& full : fullZones) {
      if (full == zoneId) {
        return async::Future<PairedDevice>::error(ConnectError(ConnectCode::resourceExhausted, "zone is full"));
      }
    }
    if (holdRegistration) {
      held.emplace_back();
      return held.back().future();
    }
    // The device is derived from the request: zone "z1" gives the id "dev-z1" and the zone name
    // "Zone z1".
    return async::Future<PairedDevice>::value(
        PairedDevice{"dev-" + zoneId, zoneId, "Zone " + zoneId, name, platform, "active", "ydt_" + zoneId});
  }
};

}  // namespace yosk::pairing::testing
