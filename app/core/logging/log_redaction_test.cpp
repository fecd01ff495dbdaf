/*
 * Runs the redaction passes, the whole chain and the length cap against fixed input and output
 * pairs, then runs the passes on very long text. The pairs are Case rows fed through one
 * parameterized test, so a new rule needs a row and no new test body. Rows of one group call a
 * single pass directly; the Chain rows go through redactLogText and so also fix the order of the
 * passes. Nothing is shared between the tests but constants, and they can run in any order.
 */
#include "core/logging/log_redaction.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace yosk::logging {
namespace {

using Pass = std::string (*)(std::string_view);

// One row of the tables. The pass is a plain function pointer, so capLogText and redactLogText fit
// beside the single passes. A row whose input equals its expected text guards against masking too
// much. Both texts are owned strings, so rows can be built by concatenation and the view handed to
// the pass stays valid during the call.
struct Case {
  const char* name;
  Pass pass;
  std::string input;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name when a case fails;
// without it the output would be the raw bytes of the struct. The name is no part of the test's
// identity, which uses the row's index, so "device_settings_kept" can stand in two groups.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Has 43 characters with digits among them, so it meets the rule of maskDeviceScheme (16 or more,
// with a digit or an underscore). The rows use it bare, behind a key prefix, with "==" appended
// and as a URL path segment; a shorter value or one without digits would no longer match in all of
// them.
const std::string kToken43 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";
// Three segments joined by dots. Behind "Bearer" the chain must give "Bearer <redacted>" and not
// "Bearer <redacted-jwt>", which requires the bearer pass to run before maskJwts; the prefixed
// token behind "Device" fixes maskDeviceScheme before maskPlatformKeys in the same way.
const std::string kJwt =
    "eyJhbGciOiAiSFMyNTYiLCAidHlwIjogIkpXVCJ9.eyJzdWIiOiAiZGV2LTEifQ."
    "SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c";

// The instantiated suites are called "Passes/RedactionTest", "Chain/RedactionTest" and
// "Cap/RedactionTest". The TEST cases further down share only the bare name and do not use this
// fixture, so a filter of "RedactionTest.*" selects those and leaves the table rows out.
class RedactionTest : public ::testing::TestWithParam<Case> {};

TEST_P(RedactionTest, RewritesAsExpected) {
  const Case& c = GetParam();
  EXPECT_EQ(c.pass(c.input), c.expected);
}

// One pass at a time.
INSTANTIATE_TEST_SUITE_P(
    Passes, RedactionTest,
    ::testing::Values(
        Case{"query_masked_rest_kept", redactUrlQueries,
             "GET https://api.example.com/v1/tracks?id=7&sig=abc done",
             "GET https://api.example.com/v1/tracks?<redacted> done"},
        Case{"query_ends_at_quote", redactUrlQueries, "url='http://h/p?a=1'x",
             "url='http://h/p?<redacted>'x"},
        Case{"url_without_query_kept", redactUrlQueries, "see https://example.com/help.",
             "see https://example.com/help."},
        Case{"question_without_scheme_kept", redactUrlQueries, "why? what?a=b",
             "why? what?a=b"},
        Case{"scheme_with_plus_dot_dash", redactUrlQueries, "x-a.b+c://h?q", "x-a.b+c://h?<redacted>"},
        Case{"stop_before_question_no_match", redactUrlQueries, "http://h/p <a?b>",
             "http://h/p <a?b>"},
        Case{"two_urls", redactUrlQueries, "a http://x?1 b ftp://y/z?2",
             "a http://x?<redacted> b ftp://y/z?<redacted>"},
        Case{"bearer_lower_case_with_padding", maskBearerTokens, "auth bearer abc.DEF/+~-_== end",
             "auth Bearer <redacted> end"},
        Case{"bearer_needs_whitespace", maskBearerTokens, "Bearer:abc", "Bearer:abc"},
        Case{"bearer_tabs_and_newlines", maskBearerTokens, "BEARER\t\n tok", "Bearer <redacted>"},
        Case{"device_settings_kept", maskDeviceScheme, "open Device settings now",
             "open Device settings now"},
        Case{"device_unavailable_kept", maskDeviceScheme, "device unavailable",
             "device unavailable"},
        Case{"device_long_word_without_digit_kept", maskDeviceScheme,
             "Device abcdefghijklmnopqrstuvwxyz", "Device abcdefghijklmnopqrstuvwxyz"},
        Case{"device_43_char_credential", maskDeviceScheme,
             "authorization: Device " + kToken43 + "==", "authorization: Device <redacted>"},
        Case{"device_16_chars_with_underscore", maskDeviceScheme, "device abcdefghijklmno_ x",
             "Device <redacted> x"},
        Case{"device_15_chars_kept", maskDeviceScheme, "Device abcdefghijklmn1",
             "Device abcdefghijklmn1"},
        Case{"device_token_prefix", maskPlatformKeys, "token ydt_" + kToken43 + " ok",
             "token <redacted-key> ok"},
        Case{"installation_key_prefix", maskPlatformKeys, "(yik_abc==)", "(<redacted-key>)"},
        Case{"key_prefix_needs_word_boundary", maskPlatformKeys, "xydt_abc a_yik_abc",
             "xydt_abc a_yik_abc"},
        Case{"key_prefix_case_sensitive", maskPlatformKeys, "YDT_abc", "YDT_abc"},
        Case{"key_prefix_alone_kept", maskPlatformKeys, "ydt_ ", "ydt_ "},
        Case{"jwt_three_segments", maskJwts, "jwt=" + kJwt + ";", "jwt=<redacted-jwt>;"},
        Case{"jwt_two_segments", maskJwts, "eyJhbGciOi.eyJzdWIi end", "<redacted-jwt> end"},
        Case{"jwt_one_segment_kept", maskJwts, "eyJhbGciOi end", "eyJhbGciOi end"},
        Case{"jwt_case_sensitive", maskJwts, "EYJabc.def", "EYJabc.def"},
        Case{"email", maskEmails, "mail anna.b+x@mail.example.com.", "mail <redacted-email>."},
        Case{"email_tld_letters_only", maskEmails, "a@b.cde1", "<redacted-email>1"},
        Case{"email_needs_tld", maskEmails, "user@localhost and a@b.c", "user@localhost and a@b.c"},
        Case{"windows_profile_path", basenameAbsolutePaths,
             "open C:\\Users\\Anna Smith\\Music\\song.mp3 failed", "open song.mp3 failed"},
        Case{"windows_drive_root", basenameAbsolutePaths, "disk C:\\ full", "disk C: full"},
        Case{"windows_path_preceded_by_letter_kept", basenameAbsolutePaths, "xC:\\a\\b",
             "xC:\\a\\b"},
        Case{"windows_folder_with_trailing_backslash", basenameAbsolutePaths, "D:\\data\\logs\\",
             "logs"},
        Case{"posix_home_path", basenameAbsolutePaths, "read /home/anna/.local/app.log: ok",
             "read app.log: ok"},
        Case{"posix_users_and_root", basenameAbsolutePaths, "[/Users/bo/x.txt] /root/.cfg",
             "[x.txt] .cfg"},
        Case{"posix_system_path_kept", basenameAbsolutePaths, "lib /usr/lib/libmpv.so",
             "lib /usr/lib/libmpv.so"},
        Case{"posix_home_inside_word_kept", basenameAbsolutePaths, "a/home/x", "a/home/x"}));

// The whole chain, where one pass decides what a later one sees.
INSTANTIATE_TEST_SUITE_P(
    Chain, RedactionTest,
    ::testing::Values(
        Case{"query_with_email_is_cut_first", redactLogText,
             "GET https://h/p?email=anna@example.com&x=1 failed",
             "GET https://h/p?<redacted> failed"},
        Case{"email_outside_url_masked", redactLogText, "user anna@example.com signed in",
             "user <redacted-email> signed in"},
        Case{"device_settings_kept", redactLogText, "Device settings opened",
             "Device settings opened"},
        Case{"device_token_after_device", redactLogText, "Device " + kToken43,
             "Device <redacted>"},
        Case{"prefixed_device_token_after_device", redactLogText, "Device ydt_" + kToken43,
             "Device <redacted>"},
        Case{"windows_and_posix_home_paths", redactLogText,
             "copy C:\\Users\\anna\\a.txt to /home/anna/b.txt", "copy a.txt to b.txt"},
        Case{"bearer_jwt", redactLogText, "Authorization: Bearer " + kJwt,
             "Authorization: Bearer <redacted>"},
        Case{"bare_jwt", redactLogText, "token " + kJwt + " expired",
             "token <redacted-jwt> expired"},
        Case{"signed_url_signature_in_path", redactLogText,
             "fetch https://cdn.example.com/a/" + kToken43 + "/track.mp3 failed",
             "fetch https://cdn.example.com/a/<redacted>/track.mp3 failed"},
        Case{"signed_url_jwt_in_path_and_query", redactLogText,
             "fetch https://cdn.example.com/" + kJwt + "/t.mp3?Expires=1 failed",
             "fetch https://cdn.example.com/<redacted-jwt>/t.mp3?<redacted> failed"},
        Case{"uuid_in_url_path_kept", redactLogText,
             "https://h/tracks/3f2504e0-4f89-11d3-9a0c-0305e82c3301",
             "https://h/tracks/3f2504e0-4f89-11d3-9a0c-0305e82c3301"},
        Case{"file_url_home_path", redactLogText, "open file:///home/anna/x.mp3",
             "open file://x.mp3"}));

// Joins count copies of the unit. With "ab " and kCap it makes 24576 characters, three times the
// cap.
std::string repeated(std::string_view unit, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += unit;
  return out;
}

// The rows place text around this limit of 8192 units. For the "ab " text, 2730 whole units fill
// 8190 and the next "ab" ends exactly at 8192; a space follows, so that word is whole and stays.
// In the credential row 8172 spaces and "Device " take 8179 units, the cut falls 13 characters
// into the token, and the token goes. In the e-mail row the cut falls right before the "@", which
// still counts as inside the word. After 8191 spaces a two-byte character fits as one unit, while
// a surrogate pair would need 8193.
constexpr std::size_t kCap = kMaxLoggedTextUnits;

// The cut the logger makes before redaction.
INSTANTIATE_TEST_SUITE_P(
    Cap, RedactionTest,
    ::testing::Values(
        Case{"short_text_kept", capLogText, "Device " + kToken43, "Device " + kToken43},
        Case{"text_of_the_cap_kept", capLogText, std::string(kCap, 'a'), std::string(kCap, 'a')},
        Case{"cut_before_a_space_keeps_the_last_word", capLogText, repeated("ab ", kCap),
             repeated("ab ", kCap / 3) + "ab"},
        Case{"split_word_dropped", capLogText, std::string(kCap - 2, ' ') + "abcd",
             std::string(kCap - 2, ' ')},
        Case{"split_word_dropped_after_a_quote", capLogText, std::string(kCap - 4, ' ') + "'abcdef'",
             std::string(kCap - 4, ' ') + "'"},
        Case{"one_long_word_goes_whole", capLogText, std::string(kCap + 1, 'a'), ""},
        Case{"two_byte_character_counts_once", capLogText, std::string(kCap - 1, ' ') + "\xc3\xa9 x",
             std::string(kCap - 1, ' ') + "\xc3\xa9"},
        Case{"surrogate_pair_not_split", capLogText, std::string(kCap - 1, ' ') + "\xf0\x9d\x84\x9e",
             std::string(kCap - 1, ' ')},
        Case{"split_credential_not_kept", capLogText,
             std::string(kCap - 20, ' ') + "Device " + kToken43, std::string(kCap - 20, ' ') + "Device "},
        Case{"split_email_not_kept", capLogText,
             std::string(kCap - 10, ' ') + "anna.smith@example.com", std::string(kCap - 10, ' ')}));

// Passes about 400000 characters straight to redactLogText, which does not cap its input. The "@"
// run offers an address candidate at each position, none with a domain.
TEST(RedactionTest, LongMessagesStayLinear) {
  std::string text(200000, 'a');
  text += " https://h/p?q " + std::string(200000, '@');
  const std::string out = redactLogText(text);
  EXPECT_NE(out.find("https://h/p?<redacted>"), std::string::npos);
  // The query "q" is one character and its mask ten, so 400015 characters become 400024. Any other
  // size means that a pass also changed one of the long runs.
  EXPECT_EQ(out.size(), text.size() - 1 + std::string("<redacted>").size());
}

// Text where every position starts a candidate that fails only at the end of
// a long run: a pass that rescans the run per candidate takes seconds here.
TEST(RedactionTest, RunsOfFailedCandidatesStayLinear) {
  struct Row {
    const char* name;
    Pass pass;
    std::string unit;
  };
  // Each unit repeats the start of a match without what would complete it: no whitespace follows
  // "bearer" or "Device", and no dot follows "eyJ". The last row mixes the three for the whole
  // chain.
  const Row rows[] = {
      {"bearer_without_space", maskBearerTokens, "bearer"},
      {"device_without_space", maskDeviceScheme, "Device"},
      {"jwt_head_without_dot", maskJwts, "eyJ"},
      {"jwt_long_head_without_dot", maskJwts, "eyJa"},
      {"chain", redactLogText, "bearerdeviceeyJ"},
  };
  for (const Row& row : rows) {
    // Whole units are appended, so the text may end slightly above 262144 bytes. "bearer" fits
    // 43691 times; rescanning the rest for each of them would take about 5.7 billion steps, far
    // beyond the limit below.
    std::string text;
    while (text.size() < 256 * 1024) text += row.unit;
    // Started after the text is built, so that only the pass is timed, and on a clock that does
    // not jump when the system time is set.
    const auto start = std::chrono::steady_clock::now();
    const std::string out = row.pass(text);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(out, text) << row.name;
    EXPECT_LT(took, std::chrono::milliseconds(500)) << row.name;
  }
}

}  // namespace
}  // namespace yosk::logging
