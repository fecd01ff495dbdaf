/*
 * Turns queue entries into the stored JSON text and back, and holds the rules for entry
 * completeness, size bounds and eviction choice. Encoding nests from queue to entry to run to
 * probe result; decoding follows the same nesting and reports the first broken rule as
 * HealthDiagnosticQueueCorruption. Small helpers read one key each and decide whether it may be
 * absent, so a decoder is mostly a list of such calls. Dates pass through healthDateText and
 * parseHealthDateText, which must agree for a stored time to survive a round trip to the
 * microsecond.
 */
#include "features/reporting/health/domain/health_diagnostic_queue_entry.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "core/utils/errors.h"

#include <date/date.h>
#include <date/tz.h>

#include "core/utils/utf16.h"

namespace yosk::health {
namespace {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

// Indexed by the numeric value of HealthQueuePurgePolicy in both directions: encodeEntry looks the
// name up by enum value and decodeEntry casts the index back. Reordering one side alone would
// change what stored files mean, and a sixth name also needs the loop bound of 5 in decodeEntry
// raised.
constexpr std::string_view kPolicyNames[] = {"standingRevocation", "temporarySessionEnd", "unpair", "expiry",
                                             "uploaded"};

// Limits count UTF-16 code units, not bytes: an emoji outside the basic plane counts as 2 although
// it takes 4 bytes in UTF-8.
std::size_t textLength(const std::string& s) { return utils::utf16Length(s); }

[[noreturn]] void corrupt(const std::string& message) { throw HealthDiagnosticQueueCorruption(message); }
[[noreturn]] void invalid(const std::string& key) { corrupt(key + " is invalid"); }

// The pointer refers into o, so it must not outlive it. A key that holds JSON null is found too;
// it counts as present and then fails the caller's type check.
const Json* find(const Json& o, const char* key) {
  auto it = o.find(key);
  return it == o.end() ? nullptr : &*it;
}

std::optional<std::int64_t> integral(const Json& v) {
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // Accepts a float that stands for a whole number, so 2.0 gives 2 and 3.5 gives nothing. The
    // bound of 9.0e15 lies just under 2^53, where doubles still represent each integer exactly,
    // and keeps the cast in range.
    if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.0e15) return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

std::int64_t requireInt(const Json& o, const char* key) {
  const Json* v = find(o, key);
  if (!v) invalid(key);
  auto i = integral(*v);
  if (!i) invalid(key);
  return *i;
}

HealthTime requireDate(const Json& o, const char* key) {
  const Json* v = find(o, key);
  if (!v || !v->is_string()) invalid(key);
  auto t = parseHealthDateText(v->get<std::string>());
  if (!t) invalid(key);
  return *t;
}

std::optional<HealthTime> optionalDate(const Json& o, const char* key) {
  // Absence is fine, but a key that is present must hold a valid date.
  if (!find(o, key)) return std::nullopt;
  return requireDate(o, key);
}

bool optionalBool(const Json& o, const char* key) {
  const Json* v = find(o, key);
  if (!v) return false;
  if (!v->is_boolean()) invalid(key);
  return v->get<bool>();
}

template <class E>
E requireName(const Json& o, const char* key) {
  const Json* v = find(o, key);
  if (!v || !v->is_string()) invalid(key);
  auto e = healthValueNamed<E>(v->get<std::string>());
  if (!e) invalid(key);
  return *e;
}

std::optional<std::string> optionalText(const Json& o, const char* key, std::size_t maxLen) {
  const Json* v = find(o, key);
  if (!v) return std::nullopt;
  if (!v->is_string()) invalid(key);
  auto s = v->get<std::string>();
  const auto n = textLength(s);
  // Empty text is refused, so leaving the key out is the one way to store no value.
  if (n < 1 || n > maxLen) invalid(key);
  return s;
}

HealthProbeResult decodeProbe(const Json& p) {
  std::optional<std::int64_t> bytesRead;
  if (find(p, "bytesRead")) {
    bytesRead = requireInt(p, "bytesRead");
    if (*bytesRead < 0 || *bytesRead > 1024) corrupt("probe byte count exceeds cap");
  }
  std::optional<int> httpStatus;
  if (find(p, "httpStatus")) {
    const auto s = requireInt(p, "httpStatus");
    // Tested as a 64-bit number before the cast to int, so a huge value cannot wrap around into
    // the accepted range.
    if (s < 100 || s > 599) corrupt("invalid probe status");
    httpStatus = static_cast<int>(s);
  }
  const auto kind = requireName<HealthProbeKind>(p, "kind");
  const auto status = requireName<HealthProbeStatus>(p, "status");
  const auto reason = requireName<HealthReasonCode>(p, "reason");
  const auto started = requireDate(p, "startedAt");
  const auto completed = requireDate(p, "completedAt");
  std::string host;
  if (const Json* h = find(p, "endpointHostname")) {
    if (!h->is_string() || textLength(h->get<std::string>()) > 253) corrupt("endpointHostname is invalid");
    host = h->get<std::string>();
  }
  return HealthProbeResult(kind, status, reason, started, completed, httpStatus, bytesRead, host);
}

OJson encodeEntry(const HealthDiagnosticQueueEntry& e) {
  const auto& f = e.fields();
  // The ordered type writes keys in the order they are assigned here, and the queue test compares
  // the start of that text. Unset optional values write no key, which decodeEntry reads back as
  // unset.
  OJson o;
  o["run"] = healthDiagnosticRunToJson(f.run);
  o["createdAt"] = healthDateText(f.createdAt);
  if (f.supportSessionId) o["supportSessionId"] = *f.supportSessionId;
  if (f.expiresAt) o["expiresAt"] = healthDateText(*f.expiresAt);
  o["purgePolicy"] = std::string(kPolicyNames[static_cast<int>(f.purgePolicy)]);
  o["attemptCount"] = f.attemptCount;
  o["requiresBundle"] = f.requiresBundle;
  o["healthUploaded"] = f.healthUploaded;
  o["healthTerminal"] = f.healthTerminal;
  o["bundleUploaded"] = f.bundleUploaded;
  o["bundleTerminal"] = f.bundleTerminal;
  o["bundleAttemptCount"] = f.bundleAttemptCount;
  if (f.nextAttemptAt) o["nextAttemptAt"] = healthDateText(*f.nextAttemptAt);
  if (f.bundleNextAttemptAt) o["bundleNextAttemptAt"] = healthDateText(*f.bundleNextAttemptAt);
  if (f.bundleNote) o["bundleNote"] = *f.bundleNote;
  return o;
}

// Reads the keys encodeEntry writes and ignores unknown ones. The order of the checks decides
// which message a file with several faults produces. The run, createdAt, purgePolicy and
// attemptCount are required; the remaining keys may be missing.
HealthDiagnosticQueueEntry decodeEntry(const Json& o) {
  const Json* run = find(o, "run");
  if (!run || !run->is_object()) corrupt("run is not an object");
  HealthDiagnosticQueueEntryFields f;
  f.run = HealthDiagnosticRunJsonCodec::decode(*run);
  f.createdAt = requireDate(o, "createdAt");
  f.expiresAt = optionalDate(o, "expiresAt");
  f.nextAttemptAt = optionalDate(o, "nextAttemptAt");
  {
    const Json* p = find(o, "purgePolicy");
    if (!p || !p->is_string()) invalid("purgePolicy");
    bool found = false;
    for (int i = 0; i < 5; ++i) {
      if (kPolicyNames[i] == p->get<std::string>()) {
        f.purgePolicy = static_cast<HealthQueuePurgePolicy>(i);
        found = true;
      }
    }
    if (!found) invalid("purgePolicy");
  }
  f.attemptCount = requireInt(o, "attemptCount");
  if (f.attemptCount < 0) corrupt("negative attempt count");
  if (find(o, "bundleAttemptCount")) {
    f.bundleAttemptCount = requireInt(o, "bundleAttemptCount");
    if (f.bundleAttemptCount < 0) corrupt("negative bundle attempt count");
  }
  f.supportSessionId = optionalText(o, "supportSessionId", 128);
  f.requiresBundle = optionalBool(o, "requiresBundle");
  f.healthUploaded = optionalBool(o, "healthUploaded");
  f.healthTerminal = optionalBool(o, "healthTerminal");
  f.bundleUploaded = optionalBool(o, "bundleUploaded");
  f.bundleTerminal = optionalBool(o, "bundleTerminal");
  f.bundleNextAttemptAt = optionalDate(o, "bundleNextAttemptAt");
  // Same limits as the entry's constructor, so a bad note is reported here as corruption before
  // the constructor could throw ArgumentError.
  f.bundleNote = optionalText(o, "bundleNote", 256);
  return HealthDiagnosticQueueEntry(std::move(f));
}

}  // namespace

// Walks the text once with the cursor i, and the helpers below move it past what they accept. Text
// left over after the zone makes the whole value invalid. The result is in UTC:
// "2026-03-05T10:09:10.000+02:00" gives 08:09:10Z. A date without a time means midnight.
std::optional<HealthTime> parseHealthDateText(const std::string& text) {
  using namespace std::chrono;
  // YYYY-MM-DD[Thh:mm[:ss[.fraction]]][Z|±hh[:mm]]; no zone means local time.
  std::size_t i = 0;
  // Demands exactly width digits and moves the cursor only on success. The length test comes
  // first, so short text fails instead of being read past its end.
  auto number = [&](std::size_t width, int& out) {
    if (i + width > text.size()) return false;
    out = 0;
    for (std::size_t k = 0; k < width; ++k) {
      const char c = text[i + k];
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    i += width;
    return true;
  };
  // Consumes c if it is next and otherwise leaves the cursor alone, so it serves both for required
  // separators and to probe for optional ones.
  auto expect = [&](char c) {
    if (i < text.size() && text[i] == c) {
      ++i;
      return true;
    }
    return false;
  };
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  if (!number(4, y) || !expect('-') || !number(2, mo) || !expect('-') || !number(2, d)) return std::nullopt;
  const date::year_month_day ymd{date::year(y), date::month(static_cast<unsigned>(mo)), date::day(static_cast<unsigned>(d))};
  // Refuses dates that do not exist, such as 30 February, which the digit checks alone would let
  // through.
  if (!ymd.ok()) return std::nullopt;
  microseconds frac{0};
  if (i < text.size() && (text[i] == 'T' || text[i] == 't' || text[i] == ' ')) {
    ++i;
    if (!number(2, h) || !expect(':') || !number(2, mi)) return std::nullopt;
    if (expect(':')) {
      if (!number(2, sec)) return std::nullopt;
      if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
        ++i;
        std::int64_t us = 0;
        int digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
          // Digits after the sixth are read but dropped, so the fraction is cut to microseconds
          // and not rounded: .1234567 gives 123456.
          if (digits < 6) us = us * 10 + (text[i] - '0');
          ++digits;
          ++i;
        }
        if (digits == 0) return std::nullopt;
        // Pads a short fraction up to microseconds: .25 is read as 25 with two digits, then
        // multiplied by 10 four times to give 250000.
        for (int k = digits; k < 6; ++k) us *= 10;
        frac = microseconds(us);
      }
    }
    // Second 60 and hour 24 are refused, so a leap second cannot be expressed.
    if (h > 23 || mi > 59 || sec > 59) return std::nullopt;
  }
  const auto wall = date::sys_days(ymd).time_since_epoch() + hours(h) + minutes(mi) + seconds(sec) + frac;
  // Nothing follows the date or time, so the wall time belongs to the machine's zone. When clocks
  // go back and an hour occurs twice, the earlier instant is chosen. A failing zone lookup makes
  // the text invalid instead of letting the exception out.
  if (i == text.size()) {
    try {
      return floor<microseconds>(
          date::current_zone()->to_sys(date::local_time<microseconds>(wall), date::choose::earliest));
    } catch (...) {
      return std::nullopt;
    }
  }
  const HealthTime asUtc(wall);
  if ((text[i] == 'Z' || text[i] == 'z') && i + 1 == text.size()) return asUtc;
  const char sign = text[i];
  if (sign != '+' && sign != '-') return std::nullopt;
  ++i;
  int oh = 0, om = 0;
  if (!number(2, oh)) return std::nullopt;
  if (i < text.size()) {
    // The result is ignored on purpose, because the colon is optional: "+02", "+0200" and "+02:00"
    // all mean the same offset.
    expect(':');
    if (!number(2, om)) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  const auto offset = hours(oh) + minutes(om);
  // A zone ahead of UTC shows a later wall time, so a plus offset is subtracted.
  return sign == '+' ? asUtc - offset : asUtc + offset;
}

HealthDiagnosticQueueEntry::HealthDiagnosticQueueEntry(HealthDiagnosticQueueEntryFields fields) : f_(std::move(fields)) {
  // An absent note is allowed, but one that is present must have 1 to 256 UTF-16 units. The error
  // carries the length and not the text.
  if (f_.bundleNote) {
    const auto n = textLength(*f_.bundleNote);
    if (n < 1 || n > 256) throw ArgumentError("bundleNote", "must be 1..256 characters", std::to_string(n));
  }
}

// Terminal counts as finished just like uploaded, so an entry that was given up is complete too;
// completeness therefore does not prove delivery. The bundle matters only when requiresBundle is
// set.
bool HealthDiagnosticQueueEntry::isComplete() const {
  return (f_.healthUploaded || f_.healthTerminal) && (!f_.requiresBundle || f_.bundleUploaded || f_.bundleTerminal);
}

// Works on a copy and leaves this entry untouched. An unset change keeps the old value, so
// removing a retry time needs its own clear flag. The flags are applied after the new values and
// win if both are given.
HealthDiagnosticQueueEntry HealthDiagnosticQueueEntry::copyWith(const Changes& c) const {
  HealthDiagnosticQueueEntry next = *this;
  auto& f = next.f_;
  if (c.attemptCount) f.attemptCount = *c.attemptCount;
  if (c.nextAttemptAt) f.nextAttemptAt = c.nextAttemptAt;
  if (c.clearNextAttemptAt) f.nextAttemptAt.reset();
  if (c.healthUploaded) f.healthUploaded = *c.healthUploaded;
  if (c.healthTerminal) f.healthTerminal = *c.healthTerminal;
  if (c.bundleUploaded) f.bundleUploaded = *c.bundleUploaded;
  if (c.bundleTerminal) f.bundleTerminal = *c.bundleTerminal;
  if (c.bundleAttemptCount) f.bundleAttemptCount = *c.bundleAttemptCount;
  if (c.bundleNextAttemptAt) f.bundleNextAttemptAt = c.bundleNextAttemptAt;
  if (c.clearBundleNextAttemptAt) f.bundleNextAttemptAt.reset();
  return next;
}

// Both limits are inclusive. The byte limit is measured by encoding the whole list as it would be
// stored, so a call costs a full encode unless the count has already failed.
bool HealthDiagnosticQueuePolicy::withinBounds(const std::vector<HealthDiagnosticQueueEntry>& entries) {
  return entries.size() <= kMaxEntries && HealthDiagnosticQueueCodec::encode(entries).size() <= kMaxBytes;
}

// Returns the first match by position, which is the oldest as long as the list is in queue order.
// The newcomer's own id is skipped, so it is never chosen to make room for itself. Automatic
// entries go first whatever the priority; only a one-shot newcomer may then displace one with
// standing consent. With s0 to s9 and u0 to u9 of the queue test, it gets index 0. No result means
// there is nothing the newcomer may displace.
std::optional<std::size_t> HealthDiagnosticQueuePolicy::oldestRemovableForPriority(
    const std::vector<HealthDiagnosticQueueEntry>& entries, const std::string& newRunId,
    HealthDiagnosticQueuePriority priority) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].runId() != newRunId && entries[i].isAutomatic()) return i;
  }
  if (priority == HealthDiagnosticQueuePriority::oneShot) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].runId() != newRunId && entries[i].run().consentBasis == HealthConsentBasis::standingTelemetry)
        return i;
    }
  }
  return std::nullopt;
}

// The order of the tests matters: one-shot consent outranks the trigger, and an automatic entry
// with standing consent ranks as automatic, not as standing.
HealthDiagnosticQueuePriority healthQueuePriorityOf(const HealthDiagnosticQueueEntry& e) {
  if (e.run().consentBasis == HealthConsentBasis::oneShotDiagnostics) return HealthDiagnosticQueuePriority::oneShot;
  if (e.isAutomatic()) return HealthDiagnosticQueuePriority::automatic;
  if (e.run().consentBasis == HealthConsentBasis::standingTelemetry) return HealthDiagnosticQueuePriority::standing;
  return HealthDiagnosticQueuePriority::temporarySupport;
}

std::string healthDateText(HealthTime time) {
  using namespace std::chrono;
  // Rounding down keeps the remainder between 0 and 999 even for times before 1970. A millisecond
  // time prints three decimals, and leftover microseconds add three more: 10.250125 s becomes
  // "10.250" plus "125". Zero padding matters, since a remainder of 5 must read "005".
  const auto ms = floor<milliseconds>(time);
  std::string text = date::format("%FT%T", ms);
  const auto micros = (time - ms).count();
  if (micros != 0) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%03d", static_cast<int>(micros));
    text += buf;
  }
  return text + "Z";
}

OJson healthProbeResultToJson(const HealthProbeResult& r) {
  OJson o;
  o["kind"] = std::string(healthName(r.kind()));
  o["status"] = std::string(healthName(r.status()));
  o["reason"] = std::string(healthName(r.reason()));
  o["startedAt"] = healthDateText(r.startedAt());
  o["completedAt"] = healthDateText(r.completedAt());
  // Tests for presence, not for zero, so a probe that read 0 bytes still writes the key. An empty
  // host name writes none.
  if (r.httpStatus()) o["httpStatus"] = *r.httpStatus();
  if (r.bytesRead()) o["bytesRead"] = *r.bytesRead();
  if (!r.endpointHostname().empty()) o["endpointHostname"] = r.endpointHostname();
  return o;
}

OJson healthDiagnosticRunToJson(const HealthDiagnosticRun& run) {
  OJson o;
  o["runId"] = run.runId;
  o["trigger"] = std::string(healthName(run.trigger));
  o["consentBasis"] = std::string(healthName(run.consentBasis));
  o["appVersion"] = run.appVersion;
  o["platform"] = run.platform;
  o["startedAt"] = healthDateText(run.startedAt);
  o["completedAt"] = healthDateText(run.completedAt);
  o["probeResults"] = OJson::array();
  for (const auto& r : run.probeResults) o["probeResults"].push_back(healthProbeResultToJson(r));
  return o;
}

// Reads the probes before the run's own keys, so a bad probe is reported ahead of a missing runId.
// One bad probe rejects the whole run.
HealthDiagnosticRun HealthDiagnosticRunJsonCodec::decode(const Json& o) {
  const Json* list = find(o, "probeResults");
  if (!list || !list->is_array()) corrupt("run probeResults is not a list");
  std::vector<HealthProbeResult> probes;
  for (const auto& p : *list) {
    if (!p.is_object()) corrupt("probe result is not an object");
    probes.push_back(decodeProbe(p));
  }
  const Json* id = find(o, "runId");
  if (!id || !id->is_string() || id->get<std::string>().empty()) corrupt("runId is missing");
  if (textLength(id->get<std::string>()) > 128) corrupt("run id is too long");
  const auto trigger = requireName<HealthDiagnosticTrigger>(o, "trigger");
  const auto basis = requireName<HealthConsentBasis>(o, "consentBasis");
  // Sets an upper limit alone: unlike optionalText, the key must be present but may hold empty
  // text.
  auto boundedText = [&](const char* key, std::size_t max) {
    const Json* v = find(o, key);
    if (!v || !v->is_string() || textLength(v->get<std::string>()) > max) invalid(key);
    return v->get<std::string>();
  };
  auto appVersion = boundedText("appVersion", 128);
  auto platform = boundedText("platform", 64);
  const auto started = requireDate(o, "startedAt");
  const auto completed = requireDate(o, "completedAt");
  return HealthDiagnosticRun{id->get<std::string>(), trigger, basis, std::move(appVersion), std::move(platform),
                             started, completed, std::move(probes)};
}

// The version comes first and must stay equal to the one decode accepts, or files written here
// would be refused at the next load. Neither entry count nor size is checked here; withinBounds
// does that.
std::string HealthDiagnosticQueueCodec::encode(const std::vector<HealthDiagnosticQueueEntry>& entries) {
  OJson root;
  root["version"] = 1;
  root["entries"] = OJson::array();
  for (const auto& e : entries) root["entries"].push_back(encodeEntry(e));
  return root.dump();
}

// Accepts the whole document or throws; there is no partial result. Repeated run ids and the entry
// count are not looked at here.
std::vector<HealthDiagnosticQueueEntry> HealthDiagnosticQueueCodec::decode(const std::string& bytes) {
  try {
    const Json root = Json::parse(bytes);
    if (!root.is_object()) corrupt("root is not an object");
    const auto version = requireInt(root, "version");
    if (version != 1) corrupt("unsupported queue version");
    const Json* entries = find(root, "entries");
    if (!entries || !entries->is_array()) corrupt("entries is not a list");
    std::vector<HealthDiagnosticQueueEntry> out;
    for (const auto& e : *entries) {
      if (!e.is_object()) corrupt("entry is not an object");
      out.push_back(decodeEntry(e));
    }
    return out;
  } catch (const HealthDiagnosticQueueCorruption&) {
    // Passes our own corruption errors on as they are, so the handler below does not wrap them in
    // a second message.
    throw;
  } catch (const std::exception& e) {
    // Parser errors and other standard exceptions become corruption as well, so callers have one
    // error type to handle for a damaged file.
    corrupt(std::string("invalid queue encoding: ") + e.what());
  }
}

}  // namespace yosk::health
