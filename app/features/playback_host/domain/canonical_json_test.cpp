/*
 * Pins the exact bytes of the canonical text, the message of each refusal and the limits of the
 * validators. Writer cases are read by nlohmann's parser first and their expected text by the
 * strict one, so writer and reader are checked against each other. Refusals are observed by
 * catching the project's error types, either in a loop over a table or through a helper that turns
 * a FormatError into its message. An exception of another type is not caught and fails the test.
 */
#include "features/playback_host/domain/canonical_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/utils/errors.h"

namespace yosk::playback_host {
namespace {

using Json = nlohmann::json;

// Expected texts were produced by an independent writer (Python's json module
// with keys sorted by their UTF-16 encoding), not by this code.
TEST(CanonicalJson, WritesTheCanonicalText) {
  struct Case {
    std::string input;  // any JSON text, read by nlohmann's own parser
    std::string canonical;
  };
  const std::vector<Case> cases = {
      {"{}", "{}"},
      {"[]", "[]"},
      {"{\"a\": 1, \"B\": 2, \"_\": 3}", "{\"B\":2,\"_\":3,\"a\":1}"},
      {"{\"ab\": 1, \"a\": 2}", "{\"a\":2,\"ab\":1}"},
      // Sorted at every level, list order kept.
      {"{\"z\": {\"b\": [{\"d\": 1, \"c\": 2}], \"a\": null}}", "{\"z\":{\"a\":null,\"b\":[{\"c\":2,\"d\":1}]}}"},
      // UTF-16 order: the astral U+1F600 (a surrogate pair) sorts before
      // U+E000 and U+FF5E, although its UTF-8 bytes sort after theirs.
      {"{\"\\ud83d\\ude00\": 1, \"\\uff5e\": 2, \"\\ue000\": 3, \"\\u00e9\": 4, \"e\": 5}",
       "{\"e\":5,\"\xC3\xA9\":4,\"\xF0\x9F\x98\x80\":1,\"\xEE\x80\x80\":3,\"\xEF\xBD\x9E\":2}"},
      // Escapes: short forms, \u00xx for other controls, the rest as itself
      // (solidus, U+007F, non-ASCII).
      {"{\"t\": \"line\\nbreak\\ttab\\\"quote\\\\back/solidus\\u00e9\\u0001\\u001f\\u007f\\b\\f\\r\"}",
       "{\"t\":\"line\\nbreak\\ttab\\\"quote\\\\back/solidus\xC3\xA9\\u0001\\u001f\x7F\\b\\f\\r\"}"},
      {"[-9223372036854775808, 9223372036854775807, 0, -5]", "[-9223372036854775808,9223372036854775807,0,-5]"},
      {"[-0.0, 5e-324, 1.7976931348623157e+308, 0.1, 1e+21, 1e-07, 1.0, 100.0, 1e+16, 1000000000000000.0, "
       "0.0001, 1e-05, 123.456, -2.5e-10, 1.2345678901234567e+19]",
       "[-0.0,5e-324,1.7976931348623157e+308,0.1,1e+21,1e-07,1.0,100.0,1e+16,1000000000000000.0,0.0001,1e-05,"
       "123.456,-2.5e-10,1.2345678901234567e+19]"},
      // Floats are re-spelled in their one shortest form.
      {"[1E21, 0.10, 100e0, 1.5e3, -1e-4, 12345678.9e-20]", "[1e+21,0.1,100.0,1500.0,-0.0001,1.23456789e-13]"},
      {"[true, false, null, \"\", \"\\ud83d\\ude00\\u4e2d\"]",
       "[true,false,null,\"\",\"\xF0\x9F\x98\x80\xE4\xB8\xAD\"]"},
  };
  for (const auto& c : cases) {
    // nlohmann's parser stores 0 as unsigned and -5 as signed, so this line exercises both integer
    // branches of the writer. The strict parser below stores both as signed.
    EXPECT_EQ(canonicalJson(Json::parse(c.input)), c.canonical) << c.input;
    // The canonical text reads back to a value with the same canonical text.
    EXPECT_EQ(canonicalJson(parseStrictJson(c.canonical)), c.canonical) << c.input;
  }
}

TEST(CanonicalJson, KeepsIntegersAndFloatsApart) {
  EXPECT_EQ(canonicalJson(Json(1)), "1");
  EXPECT_EQ(canonicalJson(Json(1.0)), "1.0");
  EXPECT_EQ(canonicalJson(Json(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
  // The largest unsigned number the writer accepts; the next one up is among the refusals of the
  // following test.
  EXPECT_EQ(canonicalJson(Json(std::uint64_t{9223372036854775807u})), "9223372036854775807");
  // Negative zero compares equal to zero, so only a writer that looks at the sign itself can pass
  // this.
  EXPECT_EQ(canonicalJson(Json(-0.0)), "-0.0");
}

TEST(CanonicalJson, RefusesValuesItCannotHold) {
  struct Case {
    const char* label;
    Json value;
  };
  // Built in code, because JSON text cannot spell NaN, binary or discarded values, and nlohmann's
  // constructors store string bytes without checking them. The list case shows that a refusal deep
  // in the recursion reaches the caller.
  const std::vector<Case> cases = {
      {"NaN", Json(std::nan(""))},
      {"infinity", Json(std::numeric_limits<double>::infinity())},
      {"negative infinity in a list", Json::array({1, -std::numeric_limits<double>::infinity()})},
      {"unsigned above the signed range", Json(std::uint64_t{9223372036854775808u})},
      {"binary", Json::binary({1, 2})},
      {"discarded", Json(Json::value_t::discarded)},
      {"ill-formed UTF-8 text", Json("a\xFF")},
      // An unpaired surrogate cannot be held in UTF-8; its 3-byte encoding is ill-formed.
      {"encoded lone surrogate", Json("\xED\xA0\x80")},
      {"ill-formed UTF-8 key", Json::object({{"\xC3", 1}})},
  };
  for (const auto& c : cases) {
    try {
      canonicalJson(c.value);
      // Reached only when nothing was thrown. ADD_FAILURE records the failure without leaving the
      // loop, so the remaining cases still run.
      ADD_FAILURE() << c.label << " accepted";
    } catch (const ArgumentError& e) {
      // Only the name and the fixed message are compared; the description, which differs from case
      // to case, is left free.
      EXPECT_EQ(e.name(), "value") << c.label;
      EXPECT_STREQ(e.what(), "Unsupported canonical JSON value") << c.label;
    }
  }
}

TEST(ParseStrictJson, KeepsIntegersAndFloatsApart) {
  // The literal's spelling decides the type: 1e2 is a whole number but has an exponent, so it is a
  // float and is written as 100.0.
  const Json value = parseStrictJson("{\"i\":1,\"f\":1.0,\"n\":-7,\"big\":9223372036854775807,\"e\":1e2}");
  // The second condition is redundant for nlohmann's types, which are either integer or float, but
  // it states the separation outright.
  EXPECT_TRUE(value["i"].is_number_integer() && !value["i"].is_number_float());
  EXPECT_TRUE(value["f"].is_number_float());
  EXPECT_EQ(value["n"].get<std::int64_t>(), -7);
  EXPECT_EQ(value["big"].get<std::int64_t>(), 9223372036854775807);
  EXPECT_TRUE(value["e"].is_number_float());
  // Members come out as big, e, f, i, n whatever order they were read in.
  EXPECT_EQ(canonicalJson(value), "{\"big\":9223372036854775807,\"e\":100.0,\"f\":1.0,\"i\":1,\"n\":-7}");
}

TEST(ParseStrictJson, RefusesMalformedOrAmbiguousText) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Overflow has two outcomes. 1e400 is a float beyond the double range and counts as malformed,
  // while an integer literal gets the range message. 9223372036854775808 still fits 64 unsigned
  // bits and is refused in number_unsigned; -9223372036854775809 and 184467440737095516160 do not
  // fit and are refused in number_float.
  const std::vector<Case> cases = {
      {"", "Malformed JSON"},
      {"{", "Malformed JSON"},
      {"{\"a\":1,}", "Malformed JSON"},
      {"{\"a\":1} x", "Malformed JSON"},
      {"{\"a\":1}{}", "Malformed JSON"},
      {"[NaN]", "Malformed JSON"},
      {"[1e400]", "Malformed JSON"},
      {"{'a':1}", "Malformed JSON"},
      {"// note\n{}", "Malformed JSON"},
      {"\xEF\xBB\xBF{}", "Malformed JSON"},
      {"[\"\\ud800\"]", "Malformed JSON"},  // an unpaired surrogate
      {"[\"\xFF\"]", "Malformed JSON"},
      {"{\"a\":1,\"a\":2}", "JSON object has a duplicate key"},
      {"{\"o\":{\"k\":[{\"x\":1,\"x\":1}]}}", "JSON object has a duplicate key"},
      {"[9223372036854775808]", "JSON integer is out of range"},
      {"[-9223372036854775809]", "JSON integer is out of range"},
      {"[184467440737095516160]", "JSON integer is out of range"},
  };
  for (const auto& c : cases) {
    try {
      parseStrictJson(c.text);
      ADD_FAILURE() << c.text << " accepted";
    } catch (const FormatError& e) {
      // The expected message is a std::string, so this compares the text and not two pointers.
      EXPECT_EQ(e.what(), c.message) << c.text;
    }
  }
}

TEST(ParseStrictJson, AllowsTheSameKeyInDifferentObjects) {
  // Covers a key repeated inside its own value and in two sibling objects; neither is a duplicate,
  // since each object is checked by itself. Whitespace around tokens is accepted and does not
  // survive into the canonical text.
  const Json value = parseStrictJson(" { \"a\" : {\"a\":1}, \"b\" : [ {\"a\":2}, {\"a\":3} ] } ");
  EXPECT_EQ(canonicalJson(value), "{\"a\":{\"a\":1},\"b\":[{\"a\":2},{\"a\":3}]}");
}

// Runs one validator and gives the format error's message, or "" on success.
template <typename F>
std::string failureOf(F&& call) {
  try {
    // The result is dropped, so validators of any return type fit.
    call();
    return "";
  } catch (const FormatError& e) {
    return e.what();
  }
}

TEST(Validators, RequireJsonObject) {
  const Json object = parseStrictJson("{\"b\":1,\"a\":2}");
  EXPECT_EQ(requireJsonObject(object, "host_manifest"), object);
  // The third text is a JSON string whose content looks like an object; it is still refused,
  // because the type counts and not the content.
  for (const char* text : {"[]", "null", "\"{}\"", "1"}) {
    EXPECT_EQ(failureOf([&] { requireJsonObject(parseStrictJson(text), "descriptor_ref"); }),
              "descriptor_ref must be an object")
        << text;
  }
}

TEST(Validators, RequireExactKeys) {
  // A member that holds null is present: the lookup returns a pointer to the null value, not a
  // null pointer.
  const Json object = parseStrictJson("{\"a\":1,\"b\":null}");
  EXPECT_EQ(failureOf([&] { requireExactKeys(object, {"a", "b"}, "binding_ref"); }), "");
  EXPECT_EQ(failureOf([&] { requireExactKeys(object, {"b", "a"}, "binding_ref"); }), "");
  // Key lists are written in place: an initializer_list kept in a table
  // would outlive its elements.
  EXPECT_EQ(failureOf([&] { requireExactKeys(object, {"a", "b", "c"}, "binding_ref"); }),
            "binding_ref has unexpected or missing fields");  // a key missing
  EXPECT_EQ(failureOf([&] { requireExactKeys(object, {"a"}, "binding_ref"); }),
            "binding_ref has unexpected or missing fields");  // one key extra
  EXPECT_EQ(failureOf([&] { requireExactKeys(object, {"a", "c"}, "binding_ref"); }),
            "binding_ref has unexpected or missing fields");  // same count, other key
  // An empty array and an empty key list both count zero, so only the is_object test can refuse
  // this case.
  EXPECT_EQ(failureOf([&] { requireExactKeys(Json::array(), {}, "binding_ref"); }),
            "binding_ref has unexpected or missing fields");  // no object at all
}

TEST(Validators, RequireNonEmptyString) {
  const Json object = parseStrictJson(
      "{\"ok\":\"x\",\"blank\":\"  \",\"empty\":\"\",\"number\":1,\"null\":null,\"list\":[\"x\"]}");
  EXPECT_EQ(requireNonEmptyString(object, "ok", "customer_context"), "x");
  // Blanks are not empty. Callers that need trimmed text must check that themselves, as the device
  // descriptor does for its display names.
  EXPECT_EQ(requireNonEmptyString(object, "blank", "customer_context"), "  ");
  for (const char* key : {"empty", "number", "null", "list", "missing"}) {
    EXPECT_EQ(failureOf([&] { requireNonEmptyString(object, key, "customer_context"); }),
              std::string("customer_context.") + key + " must be a non-empty string")
        << key;
  }
}

TEST(Validators, RequirePositiveInt) {
  // 1.0 is refused although it is whole, since the strict parser keeps it a float, and nlohmann
  // does not count true as a number.
  const Json object = parseStrictJson(
      "{\"one\":1,\"max\":9223372036854775807,\"zero\":0,\"minus\":-1,\"float\":1.0,\"text\":\"1\","
      "\"null\":null,\"bool\":true}");
  EXPECT_EQ(requirePositiveInt(object, "one", "host_manifest"), 1);
  EXPECT_EQ(requirePositiveInt(object, "max", "host_manifest"), 9223372036854775807);
  for (const char* key : {"zero", "minus", "float", "text", "null", "bool", "missing"}) {
    EXPECT_EQ(failureOf([&] { requirePositiveInt(object, key, "host_manifest"); }),
              std::string("host_manifest.") + key + " must be a positive integer")
        << key;
  }
  // A value built in code may hold an unsigned number beyond the signed range.
  const Json huge = {{"n", std::uint64_t{9223372036854775808u}}};
  // Exercises the upper limit of the unsigned branch, which a document from parseStrictJson cannot
  // reach because its integers are stored as signed.
  EXPECT_EQ(failureOf([&] { requirePositiveInt(huge, "n", "device_descriptor"); }),
            "device_descriptor.n must be a positive integer");
}

TEST(Validators, RequireJsonList) {
  const Json object = parseStrictJson("{\"list\":[1,{\"a\":2}],\"object\":{},\"text\":\"[]\"}");
  // Comparing canonical texts checks the elements, their order and their types in one step.
  EXPECT_EQ(canonicalJson(requireJsonList(object, "list")), "[1,{\"a\":2}]");
  for (const char* key : {"object", "text", "missing"}) {
    EXPECT_EQ(failureOf([&] { requireJsonList(object, key); }),
              std::string("host_manifest.") + key + " must be an array")
        << key;
  }
}

}  // namespace
}  // namespace yosk::playback_host
