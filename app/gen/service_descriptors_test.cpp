// The call descriptions match the compiled schema, call for call.
#include <set>

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>

#include "gen/service_descriptors.h"

namespace yosk::music::v1 {
namespace {

// Holds the schema of the generated code linked into this binary, so the lookups below need no
// .proto files on disk.
const google::protobuf::DescriptorPool& pool() { return *google::protobuf::DescriptorPool::generated_pool(); }

// The totals are written as literals, so adding or removing a call fails here until the numbers
// are changed on purpose.
TEST(ServiceDescriptors, TwelveServicesFiftyTwoCallsOneStream) {
  const auto& methods = allMethods();
  EXPECT_EQ(methods.size(), 52u);
  std::set<std::string_view> services;
  std::vector<std::string_view> streams;
  for (const MethodInfo& m : methods) {
    services.insert(m.service);
    if (m.kind == MethodKind::serverStream) streams.push_back(m.path);
  }
  EXPECT_EQ(services.size(), 12u);
  // An ASSERT, because the next line indexes the first element.
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0], "/yosk.music.v1.DeviceGatewayService/Subscribe");
  EXPECT_EQ(DeviceGatewayService::Subscribe.info.kind, MethodKind::serverStream);
  EXPECT_EQ(DeviceService::RegisterDevice.info.path, "/yosk.music.v1.DeviceService/RegisterDevice");
}

// Checks both directions: each description against the schema, then each schema call against the
// descriptions. A misspelt service column would still compile, as it merely opens another
// namespace, but its lookup by name fails here.
TEST(ServiceDescriptors, EveryDescriptionMatchesTheSchema) {
  std::set<std::string> described;
  for (const MethodInfo& m : allMethods()) {
    SCOPED_TRACE(m.path);
    const auto* service = pool().FindServiceByName("yosk.music.v1." + std::string(m.service));
    ASSERT_NE(service, nullptr);
    const auto* method = service->FindMethodByName(std::string(m.name));
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(m.path, "/" + service->full_name() + "/" + method->name());
    EXPECT_EQ(m.requestType, method->input_type()->full_name());
    EXPECT_EQ(m.responseType, method->output_type()->full_name());
    // Compares pointers, not names: generated classes and the pool share one descriptor object per
    // message.
    EXPECT_EQ(m.requestDescriptor(), method->input_type());
    EXPECT_EQ(m.responseDescriptor(), method->output_type());
    EXPECT_FALSE(method->client_streaming());
    EXPECT_EQ(m.kind == MethodKind::serverStream, method->server_streaming());
    // Comparing addresses also shows that paths are unique, since findMethod() returns the first
    // match and a duplicate would yield the earlier element.
    EXPECT_EQ(findMethod(m.path), &m);
    described.insert(std::string(m.path));
  }
  // And the schema has no call without a description.
  const char* files[] = {"types", "device", "gateway", "customer", "playback", "catalog",
                         "channel", "schedule", "station", "analytics", "auth"};
  int calls = 0;
  for (const char* stem : files) {
    const auto* file = pool().FindFileByName(std::string("yosk/music/v1/") + stem + ".proto");
    ASSERT_NE(file, nullptr) << stem;
    for (int s = 0; s < file->service_count(); ++s) {
      for (int i = 0; i < file->service(s)->method_count(); ++i) {
        const auto* method = file->service(s)->method(i);
        EXPECT_TRUE(described.contains("/" + file->service(s)->full_name() + "/" + method->name()));
        ++calls;
      }
    }
  }
  // The loops would also pass if they visited no calls at all; the count rules that out.
  EXPECT_EQ(calls, 52);
  EXPECT_EQ(findMethod("/yosk.music.v1.DeviceService/Nope"), nullptr);
}

TEST(ServiceDescriptors, FilesHoldTheirMessagesAndEnums) {
  struct Case {
    const char* stem;
    int messages;
    int enums;
  };
  // Counts cover top-level types only: nested messages, nested enums and the entry types generated
  // for map fields are left out. Adding a top-level type to a file means raising its number here.
  const Case cases[] = {{"types", 13, 11},    {"device", 24, 1},   {"gateway", 21, 3},
                        {"customer", 9, 3},   {"playback", 6, 0},  {"catalog", 16, 1},
                        {"channel", 15, 2},   {"schedule", 7, 0},  {"station", 7, 0},
                        {"analytics", 17, 6}, {"auth", 7, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stem);
    const auto* file = pool().FindFileByName(std::string("yosk/music/v1/") + c.stem + ".proto");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->package(), "yosk.music.v1");
    EXPECT_EQ(file->message_type_count(), c.messages);
    EXPECT_EQ(file->enum_type_count(), c.enums);
  }
}

}  // namespace
}  // namespace yosk::music::v1
