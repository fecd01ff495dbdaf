/*
 * Turns a playback incident into one JSON log record and passes its outcome on to listeners.
 * emitPlaybackIncident builds the telemetry with fromOutcome, whose toJson maps enum values to
 * text, partly through the switch functions here, then logs the encoded string before it offers
 * the outcome to the stream. No state is kept between incidents.
 */
#include "features/player/data/audio/playback_failure.h"

#include "core/update/app_version.h"

namespace yosk::player {

// The only snake_case texts among these functions; the others repeat the enumerator's spelling.
// All return views of string literals, which stay valid for the whole run.
std::string_view playbackSourceTypeWireText(PlaybackSourceType type) {
  switch (type) {
    case PlaybackSourceType::cacheHit: return "cache_hit";
    case PlaybackSourceType::downloadThrough: return "download_through";
    case PlaybackSourceType::direct: return "direct";
  }
  // Reached only by a value outside the enumerators, since each case returns. The text matches the
  // default of AudioSourceFailure::sourceType.
  return "direct";
}

std::string_view audioFailureStageName(AudioFailureStage stage) {
  switch (stage) {
    case AudioFailureStage::container: return "container";
    case AudioFailureStage::read: return "read";
    case AudioFailureStage::transfer: return "transfer";
    case AudioFailureStage::decoder: return "decoder";
  }
  return "read";
}

std::string_view audioFailureCauseName(AudioFailureCause cause) {
  switch (cause) {
    case AudioFailureCause::unknown: return "unknown";
    case AudioFailureCause::cancelled: return "cancelled";
    case AudioFailureCause::timeout: return "timeout";
    case AudioFailureCause::httpStatus: return "httpStatus";
    case AudioFailureCause::authorizationRejected: return "authorizationRejected";
    case AudioFailureCause::truncatedBody: return "truncatedBody";
    case AudioFailureCause::integrity: return "integrity";
    case AudioFailureCause::tls: return "tls";
    case AudioFailureCause::decoder: return "decoder";
  }
  return "unknown";
}

std::string_view audioByteDomainName(AudioByteDomain domain) {
  switch (domain) {
    case AudioByteDomain::container: return "container";
    case AudioByteDomain::httpBody: return "httpBody";
    case AudioByteDomain::plaintextRange: return "plaintextRange";
  }
  return "container";
}

std::string_view playbackIncidentDispositionName(PlaybackIncidentDisposition disposition) {
  switch (disposition) {
    case PlaybackIncidentDisposition::recovered: return "recovered";
    case PlaybackIncidentDisposition::notEligible: return "notEligible";
    case PlaybackIncidentDisposition::superseded: return "superseded";
    case PlaybackIncidentDisposition::exhausted: return "exhausted";
  }
  return "recovered";
}

PlaybackFailureDeckSnapshot PlaybackFailureDeckSnapshot::of(DeckProcessingPhase phase, bool playing,
                                                            Micros position) {
  return {phase, playing, position.count() / 1000};
}

PlaybackFailureTelemetry PlaybackFailureTelemetry::fromOutcome(PlaybackIncidentOutcome outcome) {
  // Aggregate initialisation follows the member order: outcome, appVersion, platform. The last two
  // are both strings, so swapping those members would still compile and exchange their values.
  return {std::move(outcome), update::kAppVersion, "windows"};
}

// The exception in f.error gets no key, so its text stays out of the record. trackId must be valid
// UTF-8, because dump() in encode() throws on anything else.
nlohmann::ordered_json PlaybackFailureTelemetry::toJson() const {
  const auto& f = outcome.sourceFailure;
  const auto& deck = outcome.deck;
  // ordered_json keeps insertion order, where plain json would sort the keys, so the order of the
  // assignments below is the order on the wire.
  nlohmann::ordered_json doc;
  doc["event"] = "playback_source_incident";
  doc["trackId"] = f.trackId;
  doc["selectionEpoch"] = f.selectionEpoch;
  doc["sourceGeneration"] = f.sourceGeneration;
  doc["sourceType"] = playbackSourceTypeWireText(f.sourceType);
  doc["stage"] = audioFailureStageName(f.stage);
  doc["cause"] = audioFailureCauseName(f.cause);
  doc["outcome"] = playbackIncidentDispositionName(outcome.disposition);
  doc["deckPhase"] = deckProcessingPhaseName(deck.phase);
  doc["deckPlaying"] = deck.playing;
  doc["playheadMilliseconds"] = deck.playheadMilliseconds;
  doc["appVersion"] = appVersion;
  doc["platform"] = platform;
  // Each test asks whether the evidence is present, not whether it is nonzero: a receivedBytes of
  // 0 is written, while an empty optional leaves no key at all, not a null.
  if (f.byteDomain) doc["byteDomain"] = audioByteDomainName(*f.byteDomain);
  if (f.expectedBytes) doc["expectedBytes"] = *f.expectedBytes;
  if (f.receivedBytes) doc["receivedBytes"] = *f.receivedBytes;
  if (f.failedChunk) doc["failedChunk"] = *f.failedChunk;
  if (f.rangeStart) doc["rangeStart"] = *f.rangeStart;
  if (f.rangeEndExclusive) doc["rangeEndExclusive"] = *f.rangeEndExclusive;
  if (f.tlsCategory) doc["tlsCategory"] = network::audioTlsFailureCategoryName(*f.tlsCategory);
  return doc;
}

void emitPlaybackIncident(const logging::ScopedAppLogger& logger, const PlaybackIncidentOutcome& outcome,
                          const async::StreamController<PlaybackIncidentOutcome>& outcomes) {
  // Logging comes first and does not depend on the stream, so an incident after the stream closed
  // still leaves its record. fromOutcome takes a copy, which leaves `outcome` intact for the add
  // below.
  logger.warn("player.recovery", PlaybackFailureTelemetry::fromOutcome(outcome).encode());
  if (!outcomes.isClosed()) outcomes.add(outcome);
}

}  // namespace yosk::player
