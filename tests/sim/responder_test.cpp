// Which device a datagram reaches and what waits for its time, without sockets.
#include "responder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "frame.h"
#include "hex.h"

namespace accesscfg::sim {
namespace {

using accesscfg::testing::bytes;
using accesscfg::testing::hex;
using std::chrono::milliseconds;

// Addresses are plain 32-bit numbers with the first octet on top, so 0x7F000001 is 127.0.0.1.
const Ipv4Endpoint kPeer{0x7F000001, 40000};
constexpr std::uint32_t kLoopback = 0x7F000001;

// Throws the parser's message on a bad option list, so a mistyped option in a test shows up as
// that test's failure and not as a read of an empty optional.
SimOptions optionsOf(const std::vector<std::string_view>& args) {
    const auto parsed = parseOptions(args);
    if (!parsed.options) throw std::invalid_argument(parsed.error);
    return *parsed.options;
}

// Frames a request for the given three address bytes; without a payload it is a plain read.
std::vector<std::uint8_t> request(std::array<std::uint8_t, 3> address, std::uint8_t code,
                                  std::vector<std::uint8_t> payload = {}) {
    return buildFrame(address, frame::kDirectionRequest, code, payload);
}

// Every reply the responder has queued by `now`, as hex.
std::vector<std::string> sent(Responder& responder, Clock::time_point now) {
    // popDue removes what it returns, so a second call with the same `now` finds nothing. A reply
    // to be sent twice is still one entry here, because the copies are a count on the entry.
    std::vector<std::string> out;
    while (const auto reply = responder.popDue(now)) out.push_back(hex(reply->frame));
    return out;
}

// Time is passed in as an argument, so a delay of ten minutes costs the test nothing. No reply is
// taken out during the loop, which makes the numbers exact: of 3 * limit + 17 replies, the limit
// is kept and 2 * limit + 17 are counted as dropped.
TEST(ReplyQueue, AFloodUnderALongDelayKeepsTheLimitAndCountsWhatItDrops) {
    Responder responder(optionsOf({"--delay-ms", "600000"}), {});
    const auto start = Clock::now();
    const auto read = request({0x00, 0x01, 0xFF}, 10);
    constexpr std::size_t kFlood = 3 * Responder::kQueueLimit + 17;
    std::size_t queued = 0;
    for (std::size_t i = 0; i < kFlood; ++i) {
        const Taken taken = responder.take(read, kPeer, kLoopback, kLoopback, start);
        ASSERT_EQ(taken.kind, Taken::Kind::Answered);
        ASSERT_EQ(taken.answers.size(), 1u);
        // A full queue must not look like a silent device: the reply is still there, and only
        // `queued` turns false.
        ASSERT_TRUE(taken.answers[0].reply) << "the device still answers; only the queue is full";
        // Adds 1 for a reply that found room and 0 for one that did not.
        queued += taken.answers[0].queued;
    }
    EXPECT_EQ(queued, Responder::kQueueLimit);
    EXPECT_EQ(responder.queued(), Responder::kQueueLimit);
    EXPECT_EQ(responder.queueDrops(), kFlood - Responder::kQueueLimit);

    // One millisecond early nothing may leave; at exactly the due time everything does, so the due
    // time itself counts as due.
    EXPECT_TRUE(sent(responder, start + milliseconds(599'999)).empty());
    EXPECT_EQ(sent(responder, start + milliseconds(600'000)).size(), Responder::kQueueLimit);
    // Room again once the queue has gone out.
    EXPECT_TRUE(responder.take(read, kPeer, kLoopback, kLoopback, start).answers[0].queued);
}

// With a delay of 500 ms, requests at 0 and 100 ms fall due at 500 and 600 ms. The codes 10 and 17
// tell the two replies apart.
TEST(ReplyQueue, RepliesLeaveInTheOrderTheirRequestsCameWithTheirCopies) {
    Responder responder(optionsOf({"--delay-ms", "500", "--duplicate"}), {});
    const auto start = Clock::now();
    responder.take(request({0x00, 0x01, 0xFF}, 10), kPeer, kLoopback, kLoopback, start);
    responder.take(request({0x00, 0x01, 0xFF}, 17), kPeer, kLoopback, kLoopback, start + milliseconds(100));
    EXPECT_EQ(responder.nextDue(), start + milliseconds(500));
    // Both replies are due at 600 ms, but one call hands out one reply, the earlier one.
    const auto first = responder.popDue(start + milliseconds(600));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->frame[frame::kCommand], 10);
    EXPECT_EQ(first->copies, 2);
    EXPECT_EQ(first->peer, kPeer);
    EXPECT_EQ(first->from, kLoopback);
    // The remaining reply is due at 600 ms, so asking for 599 gives nothing even though the call
    // before asked for 600: only the `now` passed in counts.
    EXPECT_FALSE(responder.popDue(start + milliseconds(599)));
    EXPECT_EQ(sent(responder, start + milliseconds(600)).size(), 1u);
}

// One request address and whether it gets a reply under the given options.
struct StrictRow {
    std::string name;
    std::vector<std::string_view> options;
    std::array<std::uint8_t, 3> address;
    bool answered;
};

// The address here is the three bytes inside the frame, not the IP address. The IP destination is
// the same for all rows, so the frame alone decides the outcome.
TEST(StrictAddress, AnswersOnlyTheDevicesOwnAddressBytesAndTheBroadcast) {
    const std::vector<StrictRow> rows{
        {"by default a foreign subnet is answered", {}, {0x00, 0x02, 0xFF}, true},
        {"by default a foreign tail is answered", {}, {0x00, 0x01, 0x00}, true},
        {"strict: its own subnet 1 and tail FF", {"--strict-address"}, {0x00, 0x01, 0xFF}, true},
        {"strict: the broadcast FF FF FF", {"--strict-address"}, {0xFF, 0xFF, 0xFF}, true},
        {"strict: another subnet", {"--strict-address"}, {0x00, 0x02, 0xFF}, false},
        {"strict: its subnet with another tail", {"--strict-address"}, {0x00, 0x01, 0xFE}, false},
        {"strict: subnet FF FF with tail 00", {"--strict-address"}, {0xFF, 0xFF, 0x00}, false},
        {"strict: the second device too", {"--strict-address", "--second-device"}, {0x00, 0x03, 0xFF}, false},
    };
    for (const StrictRow& row : rows) {
        // A new responder for each row, so the queue count at the end belongs to this row only.
        Responder responder(optionsOf(row.options), {});
        const Taken taken =
            responder.take(request(row.address, 1), kPeer, kLoopback, kLoopback, Clock::now());
        // Staying silent because of the frame's address still counts as Answered: the datagram did
        // reach a device, and the missing reply sits in that device's answer. NoDevice is for an
        // IP destination that no device has.
        ASSERT_EQ(taken.kind, Taken::Kind::Answered) << row.name;
        for (const auto& answer : taken.answers)
            EXPECT_EQ(answer.reply.has_value(), row.answered) << row.name;
        // An unanswered request must leave nothing in the queue; an answered one leaves an entry
        // for each device that replied.
        EXPECT_EQ(responder.queued(), row.answered ? taken.answers.size() : 0u) << row.name;
    }
}

TEST(StrictAddress, FollowsTheSubnetSetInTheNetworkRecord) {
    Responder responder(optionsOf({"--strict-address"}), {});
    auto record = bytes(
        "00 05 7F 00 00 01 21 9A FF FF FF 00 C0 A8 0E 01 C0 A8 0E 14 21 98 00 11 22 33 44 55");  // subnet 5
    const auto now = Clock::now();
    // Code 2 writes the record. It goes to the broadcast FF FF FF, which strict mode accepts
    // whatever the subnet is. The two reads below mean nothing unless this write was taken, hence
    // the ASSERT.
    ASSERT_TRUE(responder.take(request({0xFF, 0xFF, 0xFF}, 2, record), kPeer, kLoopback, kLoopback, now)
                    .answers[0]
                    .reply);
    // The old subnet must stop working at once, and the new one must work without a restart.
    EXPECT_FALSE(
        responder.take(request({0x00, 0x01, 0xFF}, 10), kPeer, kLoopback, kLoopback, now).answers[0].reply);
    EXPECT_TRUE(
        responder.take(request({0x00, 0x05, 0xFF}, 10), kPeer, kLoopback, kLoopback, now).answers[0].reply);
}

TEST(Routing, ADeviceTakesItsAddressAndTheBroadcastsItWasGiven) {
    Responder responder(optionsOf({"--bind", "127.0.0.1", "--devices", "2"}), {0xFFFFFFFF});
    const auto read = request({0x00, 0x01, 0xFF}, 10);
    const auto now = Clock::now();
    // `at` throws when there is no answer, so a routing mistake ends as a test failure and not as
    // a read past the end. Device numbers start at 0, so .2 is device 1.
    EXPECT_EQ(responder.take(read, kPeer, 0x7F000002, 0, now).answers.at(0).device, 1u);
    EXPECT_EQ(responder.take(read, kPeer, 0xFFFFFFFF, 0, now).answers.size(), 2u);
    EXPECT_EQ(responder.take(read, kPeer, 0x7F000003, 0, now).kind, Taken::Kind::NoDevice);
    // The valid read of code 10 ends in 57 B9; with B8 the checksum is wrong, so it is no request
    // even though the destination belongs to a device.
    EXPECT_EQ(responder.take(bytes("AA 55 0A 00 01 FF 00 0A 57 B8"), kPeer, 0x7F000001, 0, now).kind,
              Taken::Kind::NoRequest);
}

// Each device answers a broadcast after its own time, and the queue gives the replies out in the
// order they fall due, not the order they were queued in.
TEST(ReplyTime, EachDeviceAnswersABroadcastAfterItsOwnTime) {
    const SimOptions options = optionsOf({"--bind", "10.88.1.1", "--devices", "20", "--reply-ms", "20"});
    Responder responder(options, {0xFFFFFFFF});
    const auto start = Clock::now();
    ASSERT_EQ(responder.take(request({0xFF, 0xFF, 0xFF}, 1), kPeer, 0xFFFFFFFF, 0, start).answers.size(),
              20u);
    std::vector<milliseconds> times;
    for (unsigned k = 0; k < 20; ++k) times.push_back(replyTimeOf(options, k));
    // With 20 devices and a setting of 20 ms the reply times run from 10 to 29 ms, so the setting
    // is the middle of a spread and not one fixed time.
    EXPECT_EQ(*std::min_element(times.begin(), times.end()), milliseconds(10));
    EXPECT_EQ(*std::max_element(times.begin(), times.end()), milliseconds(29));
    std::vector<milliseconds> seen;
    // 60 ms lies past the longest time of 29 ms, so the loop drains the whole queue.
    while (const auto reply = responder.popDue(start + milliseconds(60))) {
        seen.push_back(std::chrono::duration_cast<milliseconds>(reply->due - start));
        // the reply leaves from the device whose time it carries
        const unsigned k = reply->from - 0x0A580101;
        EXPECT_EQ(seen.back(), replyTimeOf(options, k)) << "device " << k;
    }
    EXPECT_EQ(seen.size(), 20u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_FALSE(responder.popDue(start + milliseconds(9)));
}

TEST(RecordPort, TheRecordCarriesThePortTheDeviceListensOn) {
    Responder responder(optionsOf({"--port", "9000"}), {});
    const auto now = Clock::now();
    // Reads the network record and returns the two port bytes. Without a reply it returns a text
    // that matches no port, so the comparison fails with a readable message.
    const auto portBytes = [&] {
        responder.take(request({0xFF, 0xFF, 0xFF}, 1), kPeer, kLoopback, kLoopback, now);
        const auto reply = responder.popDue(now);
        // record port at reply offsets 15..16
        return reply ? hex({reply->frame.begin() + 15, reply->frame.begin() + 17}) : "no reply";
    };
    // 9000 is 0x2328, high byte first.
    EXPECT_EQ(portBytes(), "23 28");
    // A factory default brings back the same port.
    responder.take(request({0x00, 0x01, 0xFF}, 3), kPeer, kLoopback, kLoopback, now);
    // Takes the reply to the reset out of the queue; left there, it would be the first one popDue
    // returns in the next read.
    ASSERT_TRUE(responder.popDue(now));
    EXPECT_EQ(portBytes(), "23 28");
}

}  // namespace
}  // namespace accesscfg::sim
