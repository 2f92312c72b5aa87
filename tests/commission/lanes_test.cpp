// The lanes that keep one device's rows together, and the pool that runs them.

#include "lanes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace accesscfg::commission {
namespace {

struct LaneRow {
    std::string name;
    std::vector<std::vector<std::string>> keys;  // per plan row
    std::vector<std::vector<std::size_t>> lanes;
};

TEST(LaneRows, RowsNamingOneDeviceShareALaneInPlanOrder) {
    const std::vector<LaneRow> rows{
        {"distinct devices each get a lane", {{"a"}, {"b"}, {"c"}}, {{0}, {1}, {2}}},
        {"one IP keeps two MACs together", {{"m1", "ip1"}, {"m2", "ip2"}, {"m3", "ip1"}}, {{0, 2}, {1}}},
        {"a chain of shared keys is one lane",
         {{"m1", "ipA"}, {"m2", "ipB"}, {"m3", "ipA", "ipB"}, {"m4"}},
         {{0, 1, 2}, {3}}},
        {"a later row joining two lanes keeps plan order",
         {{"x"}, {"y"}, {"z"}, {"y", "x"}},
         {{0, 1, 3}, {2}}},
        {"no rows, no lanes", {}, {}},
    };
    for (const LaneRow& row : rows) EXPECT_EQ(laneRows(row.keys), row.lanes) << row.name;
}

// The pool: never more rows at once than jobs, a lane's rows one after another and in order, and
// as many at once as jobs allows (the first rows hold until enough have started, with a deadline).
TEST(RunLanes, RunsJobsLanesAtOnceAndALanesRowsInOrder) {
    const std::vector<std::vector<std::size_t>> lanes{{0, 4, 5}, {1}, {2, 6}, {3}, {7}, {8, 9}};
    for (const int jobs : {1, 2, 3}) {
        std::mutex lock;
        std::condition_variable changed;
        int running = 0, most = 0;
        std::vector<std::size_t> order;
        std::map<std::size_t, std::size_t> laneOf;
        for (std::size_t l = 0; l < lanes.size(); ++l)
            for (const std::size_t row : lanes[l]) laneOf[row] = l;
        std::set<std::size_t> busyLanes;
        bool laneOverlap = false;
        int ticks = 0;
        runLanes(
            lanes, jobs,
            [&](std::size_t row) {
                std::unique_lock hold(lock);
                ++running;
                most = std::max(most, running);
                laneOverlap = laneOverlap || !busyLanes.insert(laneOf[row]).second;
                order.push_back(row);
                changed.notify_all();
                // Holds until `jobs` rows run at once (or the deadline), so overlap is seen.
                changed.wait_for(hold, std::chrono::seconds(2), [&] { return most >= jobs; });
                busyLanes.erase(laneOf[row]);
                --running;
            },
            [&] { ++ticks; }, std::chrono::milliseconds(1000));
        EXPECT_EQ(most, jobs) << jobs << " jobs";
        EXPECT_FALSE(laneOverlap) << jobs << " jobs: two rows of one lane ran at once";
        EXPECT_EQ(order.size(), 10u) << jobs << " jobs";
        for (const auto& lane : lanes) {
            std::vector<std::size_t> seen;
            for (const std::size_t row : order)
                if (laneOf[row] == laneOf[lane.front()]) seen.push_back(row);
            EXPECT_EQ(seen, lane) << jobs << " jobs: a lane's rows out of order";
        }
        EXPECT_GE(ticks, 1) << "the last tick after the rows";
    }
}

}  // namespace
}  // namespace accesscfg::commission
