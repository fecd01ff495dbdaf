/*
 * Signs the host out on disk and in the credential stores, in an order where later steps depend on
 * earlier ones. The coroutine merges the given player ids with the folders on disk, clears one
 * sign-in after another, and deletes routes and host files only if no clear failed. Its steps
 * share one failure counter, which both decides on the file removal and ends up in the summary
 * line. The file sweep is a separate synchronous function that reports failure by throwing, which
 * the coroutine turns into a failed step.
 */
#include "features/playback_host/lifecycle/local_host_signed_out_cleanup.h"

#include <algorithm>
#include <system_error>

#include "core/logging/app_logger.h"
#include "core/storage/file_system_error.h"

namespace yosk::playback_host {

namespace fs = std::filesystem;

namespace {

using logging::Log;

// An exception_ptr can only be examined by rethrowing it, so the type test is a try block. The
// pointer must not be null.
bool isFileSystemError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const fs::filesystem_error&) {
    return true;
  } catch (const storage::FileSystemError&) {
    return true;
  } catch (...) {
    return false;
  }
}

// The names of the player folders, links not followed; none without the folder.
std::vector<std::string> playersOnDisk(const fs::path& devices) {
  std::vector<std::string> names;
  std::error_code ec;
  const auto status = fs::symlink_status(devices, ec);
  // A missing folder may be reported as an error code or as a status without an error, so both
  // forms are accepted as "no players".
  if (ec == std::errc::no_such_file_or_directory || (!ec && !fs::exists(status))) return names;
  if (ec) throw fs::filesystem_error("status", devices, ec);
  // As links are not followed, a link or a plain file named like the folder also gives an empty
  // list.
  if (!fs::is_directory(status)) return names;
  for (fs::directory_iterator it(devices, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->symlink_status().type() == fs::file_type::directory) names.push_back(it->path().filename().string());
  }
  // An error in opening or advancing ends the loop early; it is raised here so that a partial list
  // is never returned.
  if (ec) throw fs::filesystem_error("list", devices, ec);
  // Directory order is unspecified; sorting makes the order of the clears and log lines
  // repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

async::Future<void> runRemoveHostState(std::shared_ptr<const LocalHostSignedOutCleanup::Collaborators> c,
                                       std::vector<std::string> given) {
  const char* tag = LocalHostSignedOutCleanup::kLogTag;
  std::vector<std::string> players;
  auto add = [&](const std::string& id) {
    // The first occurrence wins: dev-1 and dev-2 given with dev-2 also on disk leave two players,
    // in the given order.
    if (std::find(players.begin(), players.end(), id) == players.end()) players.push_back(id);
  };
  for (const auto& id : given) add(id);
  try {
    for (const auto& id : playersOnDisk(c->hostFolder / "devices")) add(id);
  } catch (...) {
    const auto error = std::current_exception();
    // Any other error leaves the coroutine here, before a single credential has been cleared.
    // After a file-system error the given players are still cleared.
    if (!isFileSystemError(error)) throw;
    Log::warn(tag, "signed out, but could not list the players on this computer", error);
  }

  int leftBehind = 0;
  // Turns a step into a future that completes with false instead of failing, so the next step
  // still runs. It holds leftBehind by reference, so each attempt has to be awaited before the
  // coroutine ends.
  auto attempt = [&](const std::string& what, const std::function<async::Future<void>()>& step) -> async::Future<bool> {
    return step()
        .then([] { return true; })
        .catchError([&leftBehind, what, tag](std::exception_ptr error) {
          ++leftBehind;
          Log::warn(tag, "signed out, but could not remove " + what, error);
          return async::Future<bool>::value(false);
        });
  };
  // A step may also throw before it returns a future; catchError would not see that, so the throw
  // becomes a failed future first.
  auto guarded = [](std::function<async::Future<void>()> step) {
    return [step = std::move(step)]() -> async::Future<void> {
      try {
        return step();
      } catch (...) {
        return async::Future<void>::error(std::current_exception());
      }
    };
  };

  for (const auto& id : players) {
    auto clearing = attempt("the credential of " + id, guarded([c, id] { return c->credentials->clear(id); }));
    co_await clearing;
  }
  auto refresh = attempt("the setup-account refresh secret", guarded([c] { return c->refreshStore->clear(); }));
  co_await refresh;
  auto token = attempt("the earlier version's credential", guarded([c] { return c->legacyIdentity->deleteToken(); }));
  co_await token;
  auto identity = attempt("the earlier version's player identity",
                          guarded([c] { return c->legacyIdentity->deletePairedIdentity(); }));
  co_await identity;

  std::int64_t deleted = 0;
  // So far the counter holds sign-in failures only. A failure of the routes comes after this test
  // and does not stop the file removal.
  if (leftBehind > 0) {
    Log::warn(tag,
              "signed out, but a sign-in could not be removed from secure storage — keeping the Host files so the "
              "next launch signs out again instead of resuming an upgrade from what is left");
  } else {
    auto routes = attempt("the output routes", guarded([c] { return c->removeRoutes(); }));
    co_await routes;
    auto files = attempt("the Host files", [c, &deleted] {
      try {
        deleted = LocalHostSignedOutCleanup::removeHostArea(c->hostFolder);
        return async::Future<void>::value();
      } catch (...) {
        // A throwing sweep gives no count, so the summary says 0 files even when some were
        // deleted.
        deleted = 0;
        return async::Future<void>::error(std::current_exception());
      }
    });
    co_await files;
  }

  // The player number counts the ids that were tried; a credential that stayed is in it and in the
  // left-behind number too.
  std::string summary = "signed out — removed the Host state from this computer (" + std::to_string(players.size()) +
                        " player credential(s), " + std::to_string(deleted) + " file(s))";
  if (leftBehind > 0) summary += "; " + std::to_string(leftBehind) + " item(s) left behind";
  Log::info(tag, summary);
}

}  // namespace

LocalHostSignedOutCleanup::LocalHostSignedOutCleanup(Collaborators collaborators)
    : c_(std::make_shared<const Collaborators>(std::move(collaborators))) {}

async::Future<void> LocalHostSignedOutCleanup::removeHostState(std::vector<std::string> deviceIds) {
  // The coroutine gets its own share of the collaborators, so it does not depend on this object
  // outliving it.
  return runRemoveHostState(c_, std::move(deviceIds));
}

std::int64_t LocalHostSignedOutCleanup::removeHostArea(const fs::path& hostFolder) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(hostFolder, ec))) return 0;
  // Paths are collected first and deleted afterwards, so the tree does not change under the
  // iterator and a listing error is raised before anything is deleted.
  std::vector<fs::path> folders;
  std::vector<fs::path> files;
  fs::recursive_directory_iterator it(hostFolder, fs::directory_options::none, ec);
  if (ec) throw fs::filesystem_error("list", hostFolder, ec);
  for (fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) throw fs::filesystem_error("list", hostFolder, ec);
    if (it->symlink_status(ec).type() == fs::file_type::directory) {
      folders.push_back(it->path());
    } else {
      // Links land here as well, so the link itself is removed and its target stays.
      files.push_back(it->path());
    }
  }
  // A failed increment turns the iterator into the end iterator and stops the loop, so its error
  // has to be checked once more.
  if (ec) throw fs::filesystem_error("list", hostFolder, ec);

  std::int64_t count = 0;
  std::optional<fs::filesystem_error> firstError;
  for (const auto& file : files) {
    std::error_code removeError;
    // A file that has already vanished gives false without an error: it is neither counted nor a
    // failure.
    if (fs::remove(file, removeError)) {
      ++count;
    } else if (removeError && !firstError) {
      firstError.emplace("remove", file, removeError);
    }
  }
  // Children before their parents; a folder that is not empty stays.
  std::sort(folders.begin(), folders.end(),
            [](const fs::path& a, const fs::path& b) { return a.native().size() > b.native().size(); });
  // A child's path starts with its parent's and is therefore longer: devices/dev-2 goes first,
  // which can leave devices empty for its own turn. Errors on folders are ignored.
  for (const auto& folder : folders) {
    std::error_code ignored;
    if (fs::is_empty(folder, ignored)) fs::remove(folder, ignored);
  }
  if (firstError) throw *firstError;
  return count;
}

}  // namespace yosk::playback_host
