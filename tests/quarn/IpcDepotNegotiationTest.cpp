// Message-type negotiation through the depot, with real client transports:
// who is granted the exclusive type and the management application, the
// holder's name and the same-name count in each answer, the notifications
// the other connections hear, and the requests that get no answer at all.
#include "IpcDepotFixture.h"

#include <gmock/gmock.h>

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

struct Step {
  size_t client;
  uint32_t requested;
  std::string name;
  bool answered;
  uint32_t grant;
  std::string holder;
  uint32_t sameNameCount;
  // What the other connections hear, by client.
  std::vector<std::pair<size_t, Notification>> notified;
  std::vector<std::string> lines;
};

struct Scenario {
  const char* title;
  size_t clients;
  std::vector<Step> steps;
};

const char* const kManagementDiscarded =
    "E CIpcDepot::OnNegotiateMessageTypesRequest | A management app is already registered. Message type negotiation "
    "request discarded";
const char* const kUnknownRequester =
    "E CIpcDepot::OnNegotiateMessageTypesRequest | Unable to validate the IPC transport. Message type negotiation "
    "request discarded";

const Scenario kScenarios[] = {
    {"the exclusive type stays with the first; bit 12 goes with a refused bit 2",
     3,
     {{0, 0x101C, "alpha", true, 0x101C, "", 0, {}, {}},
      {1, 0x101C, "beta", true, 0x0018, "alpha", 0, {{0, {0x0018, "beta"}}},
       {"W CIpcDepot::OnNegotiateMessageTypesRequest | Negotiation by 'beta' diminished due to 'alpha'"}},
      {2, 0x1008, "gamma", true, 0x1008, "alpha", 0, {{0, {0x1008, "gamma"}}, {1, {0x1008, "gamma"}}}, {}}}},
    {"bits 2 and 11 need bits 3, 4 and 12; a grant of 0 hears nothing",
     2,
     {{0, 0x0804, "alpha", true, 0, "", 0, {}, {}},
      {1, 0x0818, "beta", true, 0x0018, "", 0, {}, {}},
      {0, 0x0008, "alpha", true, 0x0008, "", 0, {{1, {0x0008, "alpha"}}}, {}}}},
    {"a second management application is discarded and its connection ignored",
     3,
     {{0, 0x1818, "console", true, 0x1818, "", 0, {}, {}},
      {1, 0x1818, "intruder", false, 0, "", 0, {}, {kManagementDiscarded}},
      {2, 0x0018, "console", true, 0x0018, "", 1, {{0, {0x0018, "console"}}}, {}}}},
    {"a marked connection holds no type, counts no name and hears no notification",
     3,
     {{0, 0x101C, "alpha", true, 0x101C, "", 0, {}, {}},
      {1, 0x1818, "console", true, 0x1818, "alpha", 0, {{0, {0x1818, "console"}}}, {}},
      {0, 0x0800, "alpha", false, 0, "", 0, {}, {kManagementDiscarded}},
      {2, 0x101C, "alpha", true, 0x101C, "", 0, {{1, {0x101C, "alpha"}}}, {}}}},
    {"a connection keeps the name of its first negotiation",
     2,
     {{0, 0x0018, "first", true, 0x0018, "", 0, {}, {}},
      {0, 0x0010, "second", true, 0x0010, "", 0, {}, {}},
      {1, 0x0008, "first", true, 0x0008, "", 1, {{0, {0x0008, "first"}}}, {}},
      {0, 0x0018, "third", true, 0x0018, "", 0, {{1, {0x0018, "first"}}}, {}}}},
};

}  // namespace

TEST_F(IpcDepotTest, NegotiationsFollowTheGrantRules) {
  for (const Scenario& scenario : kScenarios) {
    SCOPED_TRACE(scenario.title);
    // The connections of the scenario before end, and so stop counting.
    clients_.clear();
    ASSERT_TRUE(pumpUntilAllMarked());
    std::vector<DepotClient*> clients;
    std::vector<CIpcTransportTracker*> trackers;
    for (size_t i = 0; i < scenario.clients; ++i) {
      clients.push_back(&connectClient());
      trackers.push_back(depot_->trackers.back().get());
    }
    std::vector<std::vector<Notification>> heard(scenario.clients);
    depotLines();
    for (size_t s = 0; s < scenario.steps.size(); ++s) {
      const Step& step = scenario.steps[s];
      SCOPED_TRACE("step " + std::to_string(s));
      DepotClient& client = *clients[step.client];
      const CIpcTransportTracker& tracker = *trackers[step.client];
      size_t answers = client.negotiations.size();
      ASSERT_EQ(client.transport->negotiateMessageTypes(step.requested, step.name), 0);
      settle();
      if (step.answered) {
        ASSERT_EQ(client.negotiations.size(), answers + 1);
        const Negotiation& answer = client.negotiations.back();
        EXPECT_EQ(answer.status, 0);
        EXPECT_EQ(answer.grant, step.grant);
        EXPECT_EQ(answer.holder, step.holder);
        EXPECT_EQ(answer.policy, 0u);
        EXPECT_EQ(answer.count, step.sameNameCount);
        EXPECT_EQ(tracker.grantedBitmap, step.grant);
        EXPECT_FALSE(tracker.markedForDeletion);
      } else {
        EXPECT_EQ(client.negotiations.size(), answers);
        EXPECT_TRUE(tracker.markedForDeletion);
      }
      for (const auto& [other, notification] : step.notified) heard[other].push_back(notification);
      for (size_t c = 0; c < scenario.clients; ++c) EXPECT_EQ(clients[c]->notifications, heard[c]) << "client " << c;
      EXPECT_EQ(depotLines(), step.lines);
    }
  }
}

TEST_F(IpcDepotTest, TheNegotiationHandlerGivesThePolicyAndHearsTheGrants) {
  RecordingHandler handler;
  handler.policy = 7;
  ASSERT_EQ(depot_->registerMessageTypeHandler(5, &handler), 0);
  DepotClient& console = connectClient();
  DepotClient& viewer = connectClient();

  ASSERT_EQ(console.transport->negotiateMessageTypes(0x181C, "console"), 0);
  settle();
  ASSERT_EQ(console.negotiations.size(), 1u);
  EXPECT_EQ(console.negotiations[0].grant, 0x181Cu);
  EXPECT_EQ(console.negotiations[0].policy, 7u);
  EXPECT_THAT(handler.grants, ElementsAre("exclusive", "management"));

  ASSERT_EQ(viewer.transport->negotiateMessageTypes(0x0018, "viewer"), 0);
  settle();
  ASSERT_EQ(viewer.negotiations.size(), 1u);
  EXPECT_EQ(viewer.negotiations[0].grant, 0x0018u);
  EXPECT_EQ(viewer.negotiations[0].holder, "console");
  EXPECT_EQ(viewer.negotiations[0].policy, 7u);
  EXPECT_THAT(handler.grants, ElementsAre("exclusive", "management"));
  EXPECT_THAT(handler.calls, IsEmpty());
}

TEST_F(IpcDepotTest, AMarkedRequesterIsNotAnswered) {
  DepotClient& client = connectClient();
  ASSERT_EQ(depot_->markTransportForDeletion(&depot_->tracker(0)), 0);
  depotLines();
  ASSERT_EQ(client.transport->negotiateMessageTypes(0x0018, "late"), 0);
  settle();
  EXPECT_THAT(client.negotiations, IsEmpty());
  EXPECT_EQ(depot_->tracker(0).grantedBitmap, 0u);
  EXPECT_THAT(depotLines(), ElementsAre(kUnknownRequester));
}

TEST_F(IpcDepotTest, ARequesterOutsideTheListIsNotAnsweredAndCannotBeMarked) {
  int status = -1;
  CIpcTransportTracker stray(&status, nullptr, CAcceptedSocketInfo{}, 7);
  EXPECT_EQ(status, IPCDEPOT_ERROR_BAD_PARAMETER);
  std::string request = negotiationBytes(0x0018, "stray");
  depot_->OnNegotiateMessageTypesRequest(bytes(request), &stray);
  EXPECT_FALSE(stray.markedForDeletion);
  EXPECT_THAT(depotLines(), ElementsAre(kUnknownRequester, "E CIpcDepot::OnNegotiateMessageTypesRequest | "
                                                           "CIpcDepot::markTransportForDeletion | 0xFE05000E"));
}

TEST_F(IpcDepotTest, ARequestWithoutBitmapMarksTheRequester) {
  connectClient();
  depotLines();
  std::string request = ipcwire::header(0, 5, false, 0, 0, 0, 0);
  depot_->OnNegotiateMessageTypesRequest(bytes(request), &depot_->tracker(0));
  EXPECT_TRUE(depot_->tracker(0).markedForDeletion);
  EXPECT_THAT(depotLines(), ElementsAre("E CIpcDepot::OnNegotiateMessageTypesRequest | "
                                        "CMessageTypeBitmapTlv::GetMessageTypeBitmap | 0xFE110010"));
}

TEST_F(IpcDepotTest, AnAnswerThatCannotBeSentMarksTheRequester) {
  DepotClient& client = connectClient();
  ASSERT_EQ(client.transport->negotiateMessageTypes(0x0018, "alpha"), 0);
  depotLines();
  testctl::armFault("WSASend", 1, WSAECONNRESET);
  ASSERT_TRUE(pumpUntil([&] { return depot_->tracker(0).markedForDeletion; }));
  EXPECT_THAT(client.negotiations, IsEmpty());
  EXPECT_TRUE(depot_->tracker(0).markedForDeletion);
  EXPECT_THAT(depotLines(), ElementsAre("E CIpcDepot::OnNegotiateMessageTypesRequest | "
                                        "CIpcTransportTracker::sendMessageTypes | 0xFE1E000B"));
}
