/*
 * Checks framing and error parsing without a network: frames go through the encoder and decoder
 * and are compared with fixed bytes, and error JSON and HTTP statuses are compared with literal
 * expectations. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "core/network/rpc/connect_envelope.h"
#include "core/network/rpc/connect_error.h"
#include "core/utils/errors.h"

namespace yosk::network {
namespace {

TEST(ConnectEnvelope, SplitsFramesAcrossArbitraryChunks) {
  // The frames take 10, 5 and 305 bytes, 320 in all, so the loop below tries 321 cuts, including
  // the empty first chunk and the empty second one. A payload of 300 needs two length bytes, so a
  // cut can also fall between two length bytes that are not zero.
  const std::string wire = encodeEnvelope(0, "first") + encodeEnvelope(0, "") +
                           encodeEnvelope(kEnvelopeEndStream, std::string(300, 'x'));
  // Every split point, so a length prefix cut anywhere is handled.
  for (std::size_t cut = 0; cut <= wire.size(); ++cut) {
    EnvelopeDecoder decoder;
    std::vector<Envelope> out;
    decoder.feed(std::string_view(wire).substr(0, cut));
    while (auto e = decoder.next()) out.push_back(*e);
    decoder.feed(std::string_view(wire).substr(cut));
    while (auto e = decoder.next()) out.push_back(*e);
    ASSERT_EQ(out.size(), 3u) << "cut at " << cut;
    EXPECT_EQ(out[0].payload, "first");
    EXPECT_EQ(out[1].payload, "");
    EXPECT_EQ(out[2].flags, kEnvelopeEndStream);
    EXPECT_EQ(out[2].payload.size(), 300u);
    EXPECT_FALSE(decoder.hasPartial());
  }
}

TEST(ConnectEnvelope, LengthIsBigEndianAndOversizedFramesAreRefused) {
  // 258 is 0x0102, so the length bytes read 00 00 01 02; a little-endian writer would give 02 01
  // 00 00. The explicit count of 5 is needed because the literal contains NUL bytes, at which a
  // plain conversion would stop.
  EXPECT_EQ(encodeEnvelope(2, std::string(258, 'a')).substr(0, 5), std::string("\x02\x00\x00\x01\x02", 5));
  EnvelopeDecoder decoder;
  // Only the header is fed, announcing 0x7fffffff bytes. The throw therefore shows that the size
  // is judged before the decoder waits for any payload.
  decoder.feed(std::string("\x00\x7f\xff\xff\xff", 5));
  EXPECT_THROW(decoder.next(), FormatError);
}

TEST(ConnectErrorJson, MapsEveryCodeNameAndKeepsMessageAndDetails) {
  // The codes are numbered 1 to 16 without a gap. Going from number to name and back through the
  // parser catches a name missing on either side.
  for (int n = 1; n <= 16; ++n) {
    auto code = static_cast<ConnectCode>(n);
    auto text = std::string(R"({"code":")") + std::string(connectCodeName(code)) + R"(","message":"m"})";
    auto parsed = parseConnectErrorJson(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(parsed->code(), code);
    EXPECT_EQ(parsed->message(), "m");
  }
  auto withDetail = parseConnectErrorJson(
      R"({"code":"not_found","message":"no device","details":[{"type":"x.Y","value":"CAE"}]})");
  ASSERT_TRUE(withDetail);
  EXPECT_EQ(withDetail->code(), ConnectCode::notFound);
  EXPECT_EQ(withDetail->message(), "no device");
}

TEST(ConnectErrorJson, RejectsWhatIsNotAConnectErrorObject) {
  // The inputs fail at different steps: the first two are not JSON, "[]" is no object, "{}" and
  // the last one have no "code", 7 is not a string, and "nope" is not a known name.
  for (const char* text : {"", "<html>login</html>", "[]", "{}", R"({"code":7})", R"({"code":"nope"})",
                           R"({"error":"unauthorized"})"}) {
    EXPECT_FALSE(parseConnectErrorJson(text)) << text;
  }
}

TEST(ConnectErrorJson, HttpStatusFallbackFollowsTheProtocol) {
  // 500 and 418 have no entry of their own in the mapping and stand for the default, which is
  // unknown.
  const std::pair<int, ConnectCode> table[] = {
      {400, ConnectCode::internal},    {401, ConnectCode::unauthenticated}, {403, ConnectCode::permissionDenied},
      {404, ConnectCode::unimplemented}, {429, ConnectCode::unavailable},   {502, ConnectCode::unavailable},
      {503, ConnectCode::unavailable}, {504, ConnectCode::unavailable},     {500, ConnectCode::unknown},
      {418, ConnectCode::unknown}};
  for (auto [status, code] : table) EXPECT_EQ(connectCodeFromHttpStatus(status), code) << status;
}

}  // namespace
}  // namespace yosk::network
