// A run driven through the engine's API, as a window's model drives it: a plan in memory, row
// callbacks from the workers, a stop asked for while rows are in flight, the outcomes read after.
// Each test makes its own network namespace, with one card and a simulator behind it:
//
//   cli0 10.77.1.1/24 -- devices 10.77.1.10-12 (one simulator)

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "commission_run.h"
#include "device_site.h"
#include "netns.h"
#include "row_writes.h"
#include "values.h"

namespace accesscfg::commission {
namespace {

namespace netns = accesscfg::testing::netns;
using accesscfg::testing::DeviceSide;

// Only loopback is configured up front; the card cli0 belongs to the DeviceSide that a test builds
// inside its namespace, so that object has to exist before anything looks the card up.
const std::vector<netns::IpCommand> kToolSegment{{"link", "set", "lo", "up"}};

// One wait serves both the discovery and the exchanges with a device. A test that needs them to
// differ overrides one afterwards, as the stop test does with 1500 ms for exchanges and 600 ms for
// discovery. The card is cli0 unless the caller replaces it.
RunSettings settingsFor(int jobs, std::chrono::milliseconds wait) {
    RunSettings settings;
    settings.planName = "plan in memory";
    settings.interfaceName = "cli0";
    settings.discovery.wait = wait;
    settings.discovery.repeat = 2;
    settings.wait = wait;
    settings.jobs = jobs;
    return settings;
}

// The MACs the devices answer with, in MAC order.
std::vector<MacAddress> macsOnTheCard() {
    // The list holds whatever answered within the wait, so callers assert its size before they
    // index it.
    Tracer quiet;
    DiscoveryOptions options;
    options.wait = std::chrono::milliseconds(600);
    options.repeat = 2;
    const DiscoveryResult found = discover(selectInterfaces(systemInterfaces(), "cli0"), options, quiet);
    std::vector<MacAddress> macs;
    for (const DiscoveredDevice& device : found.devices) macs.push_back(device.mac);
    return macs;
}

Plan planOf(const std::string& csv) {
    return parsePlan(csv, "plan in memory");
}

// What the device at `host` holds of a setting, read through the engine's own channel.
std::string held(std::uint32_t host, SettingId id) {
    UdpSocket socket = UdpSocket::create();
    // Address 0 and port 0 let the system pick the local end, so this read needs no fixed port.
    socket.bind({0, 0});
    Tracer quiet;
    Channel channel(socket, "cli0", std::chrono::milliseconds(600), 2, quiet);
    const SettingRead read = readSetting(channel, id, {host, 8602});
    // A failed read comes back as text instead of an exception, so the comparison in the test
    // fails and prints the reason beside the expected value.
    return read.payload ? describe(id, *read.payload) : "unread: " + read.problem;
}

// Everything the callbacks saw, under one lock.
struct Seen {
    // Workers write the fields below while the test thread may be waiting on them. The tests read
    // them under this lock while a run is going, and without it only after run.wait() has
    // returned.
    std::mutex lock;
    // Notified when a row starts and when the run finishes, not when a row ends or its earlier
    // values arrive; a wait on those two would need a notification of its own.
    std::condition_variable changed;
    // Counts per plan row, not lists of rows: a row reported twice shows as 2 and one never
    // reported as 0.
    std::vector<int> started, ended;
    std::vector<std::string> outcomes;
    // Filled in order of arrival, which with several workers need not be plan order.
    std::vector<HeldValues> before;
    std::set<std::thread::id> threads;
    bool finished = false, allDone = false;
    std::string error;

    // The callbacks index these vectors by plan row without a bounds check, so the size has to be
    // that of plan.rows.
    explicit Seen(std::size_t rows) : started(rows), ended(rows), outcomes(rows) {}

    // The callbacks are returned by value but point back at this object, so a copy of them still
    // records here. The stop test relies on that when it wraps one of them.
    CommissionRun::Callbacks callbacks(std::function<void(std::size_t)> onStart = {}) {
        CommissionRun::Callbacks c;
        c.started = [this, onStart](std::size_t row) {
            {
                const std::lock_guard hold(lock);
                ++started[row];
                threads.insert(std::this_thread::get_id());
                changed.notify_all();
            }
            // Called once the lock is released: the mutex is not recursive, so a hook that touched
            // this object under it would deadlock.
            if (onStart) onStart(row);
        };
        c.ended = [this](std::size_t row, const RowResult& result) {
            const std::lock_guard hold(lock);
            ++ended[row];
            outcomes[row] = std::string(outcomeName(result.result.outcome)) + ": " + result.result.reason;
        };
        // The row index is dropped because the values carry the MAC, by which the test finds their
        // row.
        c.before = [this](std::size_t, const HeldValues& values) {
            const std::lock_guard hold(lock);
            before.push_back(values);
        };
        c.finished = [this](bool done, const std::string& why) {
            const std::lock_guard hold(lock);
            finished = true;
            allDone = done;
            error = why;
            changed.notify_all();
        };
        return c;
    }
};

TEST(CommissionRun, RowsReportFromTheWorkersAndTheirOutcomesStayToBeRead) {
    netns::runIsolated(kToolSegment, [] {
        DeviceSide side(0, 3, {"--bind", "10.77.1.10", "--devices", "3"});
        const std::vector<MacAddress> macs = macsOnTheCard();
        ASSERT_EQ(macs.size(), 3u);
        const Plan plan =
            planOf("mac,unlock_time,delay_time\n" + formatMac(macs[0]) + ",7,\n" + formatMac(macs[1]) +
                   ",,120\n" + formatMac(macs[2]) + ",2,30\n" + "02:00:00:00:09:99,5,\n");
        // Four jobs for four rows, so no row has to wait for another to end.
        CommissionRun run(plan, settingsFor(4, std::chrono::milliseconds(600)));
        Seen seen(plan.rows.size());
        run.start(seen.callbacks());
        {
            // The deadline turns a run that never reports its end into a test failure rather than
            // a hang.
            std::unique_lock hold(seen.lock);
            ASSERT_TRUE(seen.changed.wait_for(hold, std::chrono::seconds(20), [&] { return seen.finished; }));
        }
        run.wait();
        EXPECT_FALSE(run.running());
        EXPECT_TRUE(seen.error.empty()) << seen.error;
        EXPECT_FALSE(seen.allDone) << "a MAC that is not on the network";
        // The row whose device is missing also starts and ends exactly once.
        EXPECT_EQ(seen.started, (std::vector<int>{1, 1, 1, 1}));
        EXPECT_EQ(seen.ended, (std::vector<int>{1, 1, 1, 1}));
        EXPECT_FALSE(seen.threads.count(std::this_thread::get_id())) << "a row ran on the caller's thread";
        const auto results = run.results();
        ASSERT_EQ(results.size(), 4u);
        for (std::size_t i = 0; i < 3; ++i) {
            ASSERT_TRUE(results[i]) << i;
            EXPECT_EQ(results[i]->outcome.outcome, Outcome::Done) << seen.outcomes[i];
            EXPECT_EQ(results[i]->interfaceName, "cli0");
        }
        ASSERT_TRUE(results[3]);
        EXPECT_EQ(results[3]->outcome.outcome, Outcome::NotAttempted);
        // rfind from position 0 compares the prefix only, so the rest of the reason is free to
        // change.
        EXPECT_EQ(results[3]->outcome.reason.rfind("not found", 0), 0u) << results[3]->outcome.reason;
        EXPECT_FALSE(results[3]->device);
        // The devices hold the plan, and what they held before came first, row by row.
        const std::uint32_t first = 0x0A4D010A;
        // 0x0A4D010A is 10.77.1.10. Rows were built from MACs in MAC order, so these checks also
        // rely on the devices' addresses rising in that order: macs[1] at .11, macs[2] at .12.
        EXPECT_EQ(held(first, SettingId::UnlockTime), "7");
        EXPECT_EQ(held(first + 1, SettingId::DelayTime), "120");
        EXPECT_EQ(held(first + 2, SettingId::UnlockTime), "2");
        EXPECT_EQ(held(first + 2, SettingId::DelayTime), "30");
        // Three for four rows: the missing device held nothing that could be read.
        ASSERT_EQ(seen.before.size(), 3u);
        for (const HeldValues& values : seen.before) {
            const auto row = std::find_if(plan.rows.begin(), plan.rows.end(),
                                          [&](const PlanRow& r) { return r.mac == values.mac; });
            ASSERT_NE(row, plan.rows.end());
            // One earlier value per planned write. An empty cell in the plan is no write, so the
            // first two rows have one each and the third, with 2 and 30, has two.
            EXPECT_EQ(values.cells.size(), row->writes.size()) << formatMac(values.mac);
            EXPECT_TRUE(values.unread.empty());
        }
    });
}

TEST(CommissionRun, AStopEndsTheRowsNotBegunAndASecondAbandonsTheExchangeInFlight) {
    netns::runIsolated(kToolSegment, [] {
        {
            DeviceSide side(0, 3, {"--bind", "10.77.1.10", "--devices", "3"});
            const std::vector<MacAddress> macs = macsOnTheCard();
            ASSERT_EQ(macs.size(), 3u);
            std::string csv = "mac,unlock_time\n";
            for (const MacAddress& mac : macs) csv += formatMac(mac) + ",6\n";
            const Plan plan = planOf(csv);
            // One row at a time; the stop comes as the first row ends, as a window's Stop would.
            CommissionRun run(plan, settingsFor(1, std::chrono::milliseconds(600)));
            Seen seen(plan.rows.size());
            CommissionRun::Callbacks callbacks = seen.callbacks();
            // The capture copies the recording callback before the assignment replaces it. It runs
            // first and lets go of its lock, and only then is the stop requested, from inside the
            // run's own callback.
            callbacks.ended = [&, inner = callbacks.ended](std::size_t row, const RowResult& result) {
                inner(row, result);
                run.requestStop();
            };
            run.start(callbacks);
            run.wait();
            const auto results = run.results();
            ASSERT_TRUE(results[0] && results[1] && results[2]);
            EXPECT_EQ(results[0]->outcome.outcome, Outcome::Done) << results[0]->outcome.reason;
            for (std::size_t i : {1u, 2u}) {
                EXPECT_EQ(results[i]->outcome.outcome, Outcome::NotAttempted) << i;
                EXPECT_EQ(results[i]->outcome.reason, "interrupted") << i;
            }
            EXPECT_EQ(seen.ended, (std::vector<int>{1, 1, 1})) << "every row ends once";
            EXPECT_EQ(held(0x0A4D010A + 1, SettingId::UnlockTime), "3") << "a row after the stop was written";
        }
        // A device that answers the discovery and nothing else: its identity read waits out its
        // three requests of 1.5 s each, unless the run abandons it.
        DeviceSide side(1, 1, {"--bind", "10.77.2.10", "--broadcast-only", "--verbose"});
        Tracer quiet;
        DiscoveryOptions options;
        options.wait = std::chrono::milliseconds(600);
        const DiscoveryResult found = discover(selectInterfaces(systemInterfaces(), "cli1"), options, quiet);
        ASSERT_EQ(found.devices.size(), 1u);
        const Plan plan = planOf("mac,unlock_time\n" + formatMac(found.devices[0].mac) + ",6\n");
        // The long wait applies to the exchange, so that an abandoned request and one that timed
        // out differ clearly in duration; discovery goes back to 600 ms below.
        RunSettings settings = settingsFor(1, std::chrono::milliseconds(1500));
        settings.interfaceName = "cli1";
        settings.discovery.wait = std::chrono::milliseconds(600);
        CommissionRun run(plan, settings);
        Seen seen(plan.rows.size());
        run.start(seen.callbacks());
        {
            // A started row may not have sent anything yet, so this wait alone is not enough; the
            // simulator's output is followed next.
            std::unique_lock hold(seen.lock);
            ASSERT_TRUE(
                seen.changed.wait_for(hold, std::chrono::seconds(10), [&] { return seen.started[0] > 0; }));
        }
        // The device's line for the identity read, sent to its own address (the discovery's went to
        // the broadcast addresses): the request is in flight.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        bool inFlight = false;
        while (!inFlight)
            if (const auto line = side.devices().nextLine(deadline))
                inFlight = line->find("-> 10.77.2.10 ") != std::string::npos;
            else
                break;
        ASSERT_TRUE(inFlight) << "the identity read never reached the device";
        const auto stopped = std::chrono::steady_clock::now();
        // The first call stops further rows from beginning, the second gives up the request
        // already sent. The clock starts before both, so the time taken covers the whole stop.
        run.requestStop();
        run.requestStop();
        run.wait();
        const auto took = std::chrono::steady_clock::now() - stopped;
        const auto results = run.results();
        ASSERT_TRUE(results[0]);
        EXPECT_EQ(results[0]->outcome.outcome, Outcome::NotAttempted) << results[0]->outcome.reason;
        EXPECT_NE(results[0]->outcome.reason.find("interrupted: no answer to ReadNetworkSetting"),
                  std::string::npos)
            << results[0]->outcome.reason;
        // A count of one request shows that the repeats were not sent after the stop.
        EXPECT_NE(results[0]->outcome.reason.find("(1 request; abandoned at a second interruption)"),
                  std::string::npos)
            << results[0]->outcome.reason;
        // One stop alone would wait out the request in flight (1.5 s).
        EXPECT_LT(took, std::chrono::milliseconds(1000));
    });
}

}  // namespace
}  // namespace accesscfg::commission
