/*
 * Turns a JSON value into its single canonical text and reads text back under matching strict
 * rules. Writing is one recursive walk that appends to a shared output string and throws at the
 * first value it cannot hold, so a partly built text never reaches the caller. Reading drives a
 * SAX handler that builds the document event by event and stops at the first refusal, whose
 * message becomes the FormatError. The validators that read a member share one lookup that gives
 * null on failure, so a missing member and one of the wrong type end in the same message.
 */
#include "features/playback_host/domain/canonical_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <vector>

#include "core/utils/errors.h"
#include "core/utils/json_text.h"
#include "core/utils/utf16.h"

namespace yosk::playback_host {
namespace {

using Json = nlohmann::json;

// Marked noreturn, so a case in write can end with this call and need neither a return nor a break
// after it.
[[noreturn]] void unsupported(std::string description) {
  throw ArgumentError("value", "Unsupported canonical JSON value", std::move(description));
}

// Texts are UTF-8 here, and neither the parser nor a converted UTF-16 edge
// text can carry an unpaired surrogate; ill-formed bytes would give a file
// whose digest no other reader reproduces, so they are refused, not escaped.
void writeString(std::string& out, const std::string& text) {
  if (!utils::isValidUtf8(text)) unsupported("string with ill-formed UTF-8");
  utils::appendJsonString(out, text);
}

// Shortest round-trip digits, laid out in decimal form for exponents -4..15
// and in exponent form (signed, at least two digits) beyond: 1.0, 0.0001,
// 1e-05, 1e+16, 5e-324. A float always shows a fraction or an exponent.
void writeFloat(std::string& out, double value) {
  // NaN and infinities must be refused before to_chars, which would spell them without the 'e'
  // that the split below relies on.
  if (std::isnan(value)) unsupported("NaN");
  if (std::isinf(value)) unsupported(value > 0 ? "Infinity" : "-Infinity");
  char buffer[64];
  // Without a precision argument to_chars gives the fewest digits that read back to the same
  // double, and the scientific format always contains an 'e': 123.456 becomes "1.23456e+02".
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (result.ec != std::errc()) unsupported("float");
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = text.find('e');
  std::string_view mantissa = text.substr(0, e);
  const bool negative = !mantissa.empty() && mantissa.front() == '-';
  // The sign is taken from the text, not from a comparison with zero, so negative zero keeps it
  // and ends as "-0.0".
  if (negative) mantissa.remove_prefix(1);
  std::string digits;
  for (const char c : mantissa) {
    // With the point dropped, digits stands for a number whose point follows the first digit,
    // scaled by exponent.
    if (c != '.') digits += c;
  }
  int exponent = 0;
  const std::string_view exponentText = text.substr(e + 1);
  // from_chars accepts a minus sign but no plus sign, so a leading '+' is stepped over: "+02" is
  // read as 2 and "-05" as -5.
  std::from_chars(exponentText.data() + (exponentText.front() == '+' ? 1 : 0),
                  exponentText.data() + exponentText.size(), exponent);

  if (negative) out += '-';
  if (exponent < -4 || exponent >= 16) {
    out += digits.front();
    // A lone digit gets no point: digits "1" with exponent 21 gives "1e+21", while "25" with
    // exponent -10 gives "2.5e-10".
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
  } else if (exponent < 0) {
    out += "0.";
    // The first digit sits at place -exponent after the point, so one zero fewer goes before it:
    // 0.0001 has exponent -4 and gets three zeros.
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  } else {
    const auto integerDigits = static_cast<std::size_t>(exponent) + 1;
    // Too few digits to reach the point, so zeros fill the gap: 100.0 has digits "1" and exponent
    // 2, needs three integer digits and gets two zeros. The ".0" keeps the number a float when it
    // is read back.
    if (digits.size() <= integerDigits) {
      out += digits;
      out.append(integerDigits - digits.size(), '0');
      out += ".0";
    } else {
      // For 123.456 the exponent is 2, so the first three digits go before the point and "456"
      // after it.
      out.append(digits, 0, integerDigits);
      out += '.';
      out.append(digits, integerDigits);
    }
  }
}

void write(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      out += "null";
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::string:
      writeString(out, value.get_ref<const std::string&>());
      return;
    case Json::value_t::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      // Only a value built in code gets here with such a number; it is refused because
      // parseStrictJson could not read its text back.
      if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        unsupported(std::to_string(number));
      }
      out += std::to_string(number);
      return;
    }
    case Json::value_t::number_float:
      writeFloat(out, value.get<double>());
      return;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        write(out, element);
      }
      out += ']';
      return;
    }
    case Json::value_t::object: {
      // Keys are always texts in this JSON type; only their order needs work.
      std::vector<Json::const_iterator> entries;
      // Iterators are sorted instead of members, so no value is copied. The container's byte order
      // differs from UTF-16 order once a key goes beyond U+FFFF: U+1F600 starts with the unit
      // D83D, which is below E000.
      entries.reserve(value.size());
      for (auto it = value.begin(); it != value.end(); ++it) entries.push_back(it);
      std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return utils::compareUtf16(a.key(), b.key()) < 0;
      });
      out += '{';
      bool first = true;
      for (const auto& entry : entries) {
        if (!first) out += ',';
        first = false;
        writeString(out, entry.key());
        out += ':';
        write(out, entry.value());
      }
      out += '}';
      return;
    }
    case Json::value_t::binary:
      unsupported("binary");
    case Json::value_t::discarded:
      unsupported("discarded");
  }
  // Each case above returns or throws, so this is reached only by a type value that the switch
  // does not list.
  unsupported("unknown");
}

// Builds the value like nlohmann's own DOM reader, and in addition refuses a
// repeated object key (taking the last one silently would let two readers
// see different documents) and numbers outside the signed 64-bit integers.
class StrictBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  // The results of these handlers steer the parser: true goes on to the next event, false ends
  // sax_parse at once.
  bool null() { return add(Json(nullptr)); }
  bool boolean(bool value) { return add(Json(value)); }
  bool number_integer(number_integer_t value) { return add(Json(value)); }
  bool number_unsigned(number_unsigned_t value) {
    // Integer literals without a minus sign arrive here. They are stored as signed, so a parsed
    // document holds no unsigned numbers.
    if (value > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail("JSON integer is out of range");
    }
    return add(Json(static_cast<std::int64_t>(value)));
  }
  bool number_float(number_float_t value, const string_t& text) {
    // An integer literal too large for 64 bits arrives here as a float.
    if (text.find_first_of(".eE") == string_t::npos) return fail("JSON integer is out of range");
    return add(Json(value));
  }
  bool string(string_t& value) { return add(Json(std::move(value))); }
  // JSON text has no binary values; the SAX interface still requires the method.
  bool binary(binary_t&) { return fail("Malformed JSON"); }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool key(string_t& key) {
    // Only the innermost open object is searched, so the same key may appear at other levels. One
    // pendingKey_ serves all depths, because open places a nested container under its key before a
    // key inside it can arrive.
    if (stack_.back()->contains(key)) return fail("JSON object has a duplicate key");
    pendingKey_ = std::move(key);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() { return close(); }
  // Besides syntax errors, the parser reports a float beyond the double range, such as 1e400,
  // through this call.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return fail("Malformed JSON");
  }

  // Moves the document out, so it is to be called once, after a successful parse.
  Json take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  // Puts a value where the parse currently stands and returns its address there. The addresses
  // kept in stack_ stay valid because new values go only to the innermost container: while a child
  // is open its parent does not grow, so the parent's storage is not reallocated under it.
  Json* place(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    Json& slot = parent[pendingKey_];
    slot = std::move(value);
    return &slot;
  }
  bool add(Json value) {
    place(std::move(value));
    return true;
  }
  bool open(Json container) {
    stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }
  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  Json root_;
  std::vector<Json*> stack_;
  std::string pendingKey_;
  std::string error_;
};

std::string path(std::string_view context, std::string_view key) {
  std::string out(context);
  out += '.';
  out += key;
  return out;
}

// The pointer leads into the given object and holds only while that object lives unchanged. A
// non-object gives null like a missing key, which spares the validators a type check of their own.
const Json* find(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(std::string(key));
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::string canonicalJson(const nlohmann::json& value) {
  std::string out;
  write(out, value);
  return out;
}

// nlohmann's lexer skips a leading byte-order mark by itself, so the check has to come before the
// parse. Strict mode makes text after the first value an error, as in {"a":1}{}.
nlohmann::json parseStrictJson(std::string_view text) {
  // A byte-order mark is never written, so a text that starts with one is
  // not a host document.
  if (text.starts_with("\xEF\xBB\xBF")) throw FormatError("Malformed JSON");
  StrictBuilder builder;
  const bool parsed = Json::sax_parse(text, &builder, Json::input_format_t::json, /*strict=*/true,
                                      /*ignore_comments=*/false);
  if (!parsed) throw FormatError(builder.error().empty() ? "Malformed JSON" : builder.error());
  return builder.take();
}

nlohmann::json requireJsonObject(const nlohmann::json& value, std::string_view context) {
  if (!value.is_object()) throw FormatError(std::string(context) + " must be an object");
  return value;
}

void requireExactKeys(const nlohmann::json& object, std::initializer_list<std::string_view> keys,
                      std::string_view context) {
  // Keys within an object are unique, so equal counts plus every listed key found leave no room
  // for an extra one. This needs a list that names each key once.
  const bool exact = object.is_object() && object.size() == keys.size() &&
                     std::all_of(keys.begin(), keys.end(),
                                 [&](std::string_view key) { return find(object, key) != nullptr; });
  if (!exact) throw FormatError(std::string(context) + " has unexpected or missing fields");
}

std::string requireNonEmptyString(const nlohmann::json& object, std::string_view key, std::string_view context) {
  const Json* value = find(object, key);
  // The type is tested before get_ref, which throws nlohmann's own error on a non-string. A string
  // of blanks passes.
  if (value == nullptr || !value->is_string() || value->get_ref<const std::string&>().empty()) {
    throw FormatError(path(context, key) + " must be a non-empty string");
  }
  return value->get<std::string>();
}

std::int64_t requirePositiveInt(const nlohmann::json& object, std::string_view key, std::string_view context) {
  const Json* value = find(object, key);
  if (value != nullptr) {
    // nlohmann's is_number_integer is true for unsigned numbers too, so the unsigned case is asked
    // first; otherwise 9223372036854775808 would be converted to a signed value it does not fit.
    if (value->is_number_unsigned()) {
      const auto number = value->get<std::uint64_t>();
      if (number > 0 && number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(number);
      }
    } else if (value->is_number_integer()) {
      const auto number = value->get<std::int64_t>();
      if (number > 0) return number;
    }
  }
  throw FormatError(path(context, key) + " must be a positive integer");
}

nlohmann::json requireJsonList(const nlohmann::json& object, std::string_view key) {
  const Json* value = find(object, key);
  if (value == nullptr || !value->is_array()) {
    // There is no context parameter: the message names host_manifest whichever object was passed.
    throw FormatError(path("host_manifest", key) + " must be an array");
  }
  return *value;
}

}  // namespace yosk::playback_host
