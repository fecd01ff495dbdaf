/*
 * Builds one PickerView from the library, the suggestions shelf, the catalogue search, the preview
 * and the venue's playback. A change in one of these sources, in the query or in the running save
 * leads to rebuild(), which computes the whole view anew and reports it only when it differs.
 * Typed text reaches the query through a timer, and each query brings its own search subscription.
 * select() closes at once for a library playlist and otherwise saves first, locking the rows
 * meanwhile. Because it suspends, it checks whether the picker still exists and is still shown
 * before closing.
 */
#include "features/schedule/presentation/schedule_channel_picker.h"

#include <set>

#include "core/utils/utf16.h"
#include "features/channels/application/explore_state.h"
#include "features/library/application/saved_playlists.h"
#include "features/player/application/now_playing_notifier.h"

namespace yosk::schedule {

// Blocking applies only to a preview that is not running. With the venue playing, an idle row gets
// the play icon, the blocked tooltip and no press, while a playing one keeps its stop icon and can
// be pressed if its row allows it.
PickerPreviewButton pickerPreviewButton(ChannelPreviewStatus status, bool venuePlaybackActive, bool rowEnabled,
                                        const i18n::AppLocalizations& l10n) {
  PickerPreviewButton b;
  const bool running = status == ChannelPreviewStatus::loading || status == ChannelPreviewStatus::playing;
  b.blocked = venuePlaybackActive && !running;
  b.tooltip = running ? l10n.text("pickerPreviewStop")
                      : (b.blocked ? l10n.text("pickerPreviewBlocked") : l10n.text("pickerPreviewStart"));
  b.icon = status == ChannelPreviewStatus::loading
               ? PickerPreviewButton::Icon::spinner
               : (status == ChannelPreviewStatus::playing ? PickerPreviewButton::Icon::stop
                                                          : PickerPreviewButton::Icon::play);
  b.pressable = rowEnabled && !b.blocked;
  return b;
}

// The query identifies the shelf provider, so the listener and rebuild() must both build it here.
// Two differing queries would leave the view reading a shelf nobody listens to.
channels::ChannelQuery pickerSuggestionsQuery() {
  channels::ChannelQuery q;
  q.featuredOnly = true;
  q.pageSize = 12;
  return q;
}

// The container and the texts are kept by reference and must outlive the picker. The changed
// callback can run before this constructor returns, so it must cope with an owner that does not
// hold the picker yet.
ScheduleChannelPicker::ScheduleChannelPicker(di::ProviderContainer& container, std::string chosenChannelId,
                                             const i18n::AppLocalizations& l10n, Ports ports,
                                             std::function<void()> changed)
    : container_(container),
      chosen_(std::move(chosenChannelId)),
      l10n_(&l10n),
      ports_(std::move(ports)),
      changed_(std::move(changed)) {
  auto again = [this](const auto&, const auto&) { rebuild(); };
  subscriptions_.push_back(container_.listen(library::libraryChannelsProvider, again));
  subscriptions_.push_back(container_.listen(library::libraryPickerPlaylistsProvider, again));
  subscriptions_.push_back(container_.listen(channels::channelShelfProvider(pickerSuggestionsQuery()), again));
  // Watched while the picker is shown: the preview lives as long as it does.
  subscriptions_.push_back(container_.listen(
      channels::channelPreviewControllerProvider,
      [this](const std::optional<channels::ChannelPreviewState>& previous, const channels::ChannelPreviewState& next) {
        preview_ = next;
        // Only the step into failure is reported, so further updates in the failed state stay
        // silent. On the immediate first call there is no previous state, and a failure already
        // present is reported once.
        const bool failedNow = next.status == ChannelPreviewStatus::failed &&
                               (!previous || previous->status != ChannelPreviewStatus::failed);
        if (failedNow && ports_.showMessage) ports_.showMessage(l10n_->text("pickerPreviewFailed"));
        rebuild();
      },
      {.fireImmediately = true}));
  subscriptions_.push_back(container_.listen(
      player::venuePlaybackActiveProvider,
      [this](const auto&, const bool& active) {
        venuePlaying_ = active;
        rebuild();
      },
      {.fireImmediately = true}));
  // The first three listeners do not fire on subscribing, so their current state is taken in here.
  // If the view is unchanged, this reports nothing.
  rebuild();
}

// A suspended select() holds its own share of this flag and reads it on resuming, which is how it
// learns that the members are gone.
ScheduleChannelPicker::~ScheduleChannelPicker() {
  *alive_ = false;
  debounce_.cancel();
}

// Each call replaces the timer: keys at 0, 200 and 400 ms give one search, at 750 ms. Text of
// blanks only is trimmed to an empty query and brings back the default list.
void ScheduleChannelPicker::setText(std::string text) {
  text_ = std::move(text);
  debounce_ = async::Timer::oneShot(kPickerDebounce, [this] {
    if (!shown_) return;
    query_ = utils::trim(text_);
    // The new search is subscribed to before rebuild() reads it, so the read meets a search that
    // is already being held.
    followQuery();
    rebuild();
  });
}

void ScheduleChannelPicker::followQuery() {
  searchSubscription_.reset();
  if (query_.empty()) return;
  searchSubscription_ =
      container_.listen(channels::channelSearchProvider(query_), [this](const auto&, const auto&) { rebuild(); });
}

// A library save under way is not stopped, but with shown_ false it no longer closes the sheet
// when it finishes.
void ScheduleChannelPicker::dismiss() {
  shown_ = false;
  debounce_.cancel();
}

// Gives an empty list while the library has no value. select() then finds no match and takes the
// saving path.
std::vector<channels::Playlist> ScheduleChannelPicker::libraryPlaylists() const {
  const auto state = container_.read(library::libraryChannelsProvider);
  if (const auto* v = state.value()) return *v;
  return {};
}

PickerRow ScheduleChannelPicker::rowOf(const channels::Playlist& p) const {
  PickerRow row;
  row.playlist = p;
  const bool empty = p.trackCount == 0;
  if (!empty) {
    const auto count = l10n_->plural("pickerTrackCount", p.trackCount);
    row.subtitle = p.tag.empty() ? count : p.tag + " \u00B7 " + count;
  }
  row.selected = p.id == chosen_;
  // One save locks each row through saving_, but only the row being saved shows the spinner. The
  // spinner comes before the empty badge, and that before the mark of the chosen channel.
  row.saving = saving_ && *saving_ == p.id;
  row.enabled = !empty && !saving_;
  row.trailing = row.saving  ? PickerRow::Trailing::spinner
                 : empty     ? PickerRow::Trailing::emptyBadge
                 : row.selected ? PickerRow::Trailing::equaliser
                                : PickerRow::Trailing::none;
  // Takes !empty rather than row.enabled, so previews stay usable while a save locks the rows for
  // choosing.
  row.preview = pickerPreviewButton(preview_.statusFor(p.id), venuePlaying_, !empty, *l10n_);
  return row;
}

void ScheduleChannelPicker::rebuild() {
  PickerView next;
  const auto pickable = container_.read(library::libraryPickerPlaylistsProvider);
  const auto library = libraryPlaylists();
  std::set<std::string> libraryIds;
  for (const auto& p : library) libraryIds.insert(p.id);

  if (query_.empty()) {
    const auto* listed = pickable.value();
    if (!listed) {
      // The failure shows only once loading has stopped, so a retry shows progress instead. A list
      // that still has a value never gets here, even after a failed reload.
      next.body = pickable.hasError() && !pickable.isLoading() ? PickerView::Body::libraryFailed
                                                               : PickerView::Body::progress;
      if (next.body == PickerView::Body::libraryFailed) next.message = l10n_->text("pickerLibraryFailed");
    } else {
      // Suggestions are checked against both the whole library and the pickable list, so a
      // playlist is not offered a second time under another heading.
      auto known = libraryIds;
      for (const auto& p : *listed) known.insert(p.id);
      const auto shelf = container_.read(channels::channelShelfProvider(pickerSuggestionsQuery()));
      std::vector<channels::Playlist> suggestions;
      if (const auto* page = shelf.value()) {
        for (const auto& p : page->playlists) {
          if (!known.count(p.id)) suggestions.push_back(p);
        }
      }
      if (!listed->empty() || !suggestions.empty()) {
        next.body = PickerView::Body::list;
        if (!listed->empty()) {
          PickerSection s{l10n_->text("pickerInLibrary"), {}};
          for (const auto& p : *listed) s.rows.push_back(rowOf(p));
          next.sections.push_back(std::move(s));
        }
        if (!suggestions.empty()) {
          PickerSection s{l10n_->text("pickerSuggested"), {}};
          for (const auto& p : suggestions) s.rows.push_back(rowOf(p));
          next.sections.push_back(std::move(s));
        }
      } else {
        // With nothing to list, a shelf still loading shows progress, so the empty library notice
        // does not flash up before suggestions arrive.
        next.body = shelf.isLoading() ? PickerView::Body::progress : PickerView::Body::emptyLibrary;
      }
    }
  } else {
    next.searching = true;
    const auto libraryState = container_.read(library::libraryChannelsProvider);
    // Only the first load waits. Without the library's ids, its playlists would turn up among the
    // catalogue results; during a reload the earlier value still serves.
    if (libraryState.isLoading() && !libraryState.hasValue()) {
      next.body = PickerView::Body::progress;
    } else {
      next.body = PickerView::Body::list;
      std::vector<channels::Playlist> matches;
      if (const auto* listed = pickable.value()) {
        for (const auto& p : *listed) {
          if (channels::matchesSearch(p, query_)) matches.push_back(p);
        }
      }
      const auto search = container_.read(channels::channelSearchProvider(query_));
      std::vector<channels::Playlist> results;
      if (const auto* s = search.value()) {
        for (const auto& p : s->playlists) {
          if (!libraryIds.count(p.id)) results.push_back(p);
        }
      }
      if (!matches.empty()) {
        PickerSection s{l10n_->text("pickerInLibrary"), {}};
        for (const auto& p : matches) s.rows.push_back(rowOf(p));
        next.sections.push_back(std::move(s));
      }
      if (!results.empty()) {
        PickerSection s{l10n_->text("pickerFromCatalog"), {}};
        for (const auto& p : results) s.rows.push_back(rowOf(p));
        next.sections.push_back(std::move(s));
      }
      if (const auto* s = search.value()) next.footer = channels::channelSearchFooterOf(*s, *l10n_);
      next.searchProgress = search.isLoading();
      if (search.hasError() && !search.isLoading()) next.searchError = l10n_->text("pickerSearchFailed");
      // Claimed only when the search has answered and has no further page. A page holding nothing
      // but library playlists can leave both lists empty while later pages still have results.
      if (matches.empty() && results.empty() && search.value() && !search.value()->nextPageToken) {
        next.nothingFound = l10n_->format("pickerNothingFound", {{"query", query_}});
      }
    }
  }
  // Several providers may fire for one change; comparing whole views spares the owner redraws that
  // would show nothing new. A new field in the view must therefore take part in its equality.
  if (next == view_) return;
  view_ = std::move(next);
  if (changed_) changed_();
}

// Closes at most once, since shown_ is cleared before each close. A call made during a save
// returns without effect.
async::Future<void> ScheduleChannelPicker::select(channels::Playlist playlist) {
  if (saving_) co_return;
  for (const auto& p : libraryPlaylists()) {
    if (p.id == playlist.id) {
      shown_ = false;
      ports_.close(playlist);
      co_return;
    }
  }
  // Copied into the coroutine so that the flag can still be read after the picker is destroyed.
  auto alive = alive_;
  saving_ = playlist.id;
  rebuild();
  auto saving = library::toggleChannelSaved(container_, playlist.id, false);
  const bool saved = co_await saving;
  if (!*alive) co_return;
  if (saved) {
    try {
      auto reloading = container_.read(library::libraryChannelsProvider.future());
      co_await reloading;
    } catch (...) {
      if (ports_.logger) ports_.logger->warn("schedule.picker", "library refresh after save failed", std::current_exception());
    }
    // The reload was a second suspension, so both conditions are checked again: the picker may
    // have gone or the sheet closed meanwhile.
    if (*alive && shown_) {
      shown_ = false;
      ports_.close(playlist);
    }
    co_return;
  }
  // The failure is told even when the sheet has been dismissed; the rows are unlocked only if it
  // is still there to try again.
  if (ports_.showMessage) ports_.showMessage(l10n_->text("pickerAddFailed"));
  if (shown_) {
    saving_.reset();
    rebuild();
  }
}

void ScheduleChannelPicker::loadMore() {
  if (query_.empty()) return;
  // The returned future is dropped because new pages and errors reach the view through the search
  // subscription.
  container_.read(channels::channelSearchProvider(query_).notifier())->loadMore().ignore();
}

void ScheduleChannelPicker::togglePreview(const std::string& channelId) {
  // Not awaited: loading, playing and failure come back through the preview listener set up in the
  // constructor.
  async::detach(container_.read(channels::channelPreviewControllerProvider.notifier())->toggle(channelId));
}

void ScheduleChannelPicker::retrySearch() {
  if (!query_.empty()) container_.invalidate(channels::channelSearchProvider(query_));
}

}  // namespace yosk::schedule
