#include "lanes.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <numeric>
#include <thread>

namespace accesscfg::commission {

namespace {

std::size_t root(std::vector<std::size_t>& parent, std::size_t row) {
    while (parent[row] != row) row = parent[row] = parent[parent[row]];
    return row;
}

}  // namespace

std::vector<std::vector<std::size_t>> laneRows(const std::vector<std::vector<std::string>>& keys) {
    std::vector<std::size_t> parent(keys.size());
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    std::map<std::string, std::size_t> firstWith;
    for (std::size_t row = 0; row < keys.size(); ++row)
        for (const std::string& key : keys[row]) {
            const auto [it, fresh] = firstWith.emplace(key, row);
            if (fresh) continue;
            // The smaller row stays the root, so a lane is known by its first row.
            const std::size_t a = root(parent, it->second), b = root(parent, row);
            parent[std::max(a, b)] = std::min(a, b);
        }
    std::vector<std::vector<std::size_t>> lanes;
    std::vector<std::size_t> laneOf(keys.size(), keys.size());
    for (std::size_t row = 0; row < keys.size(); ++row) {
        const std::size_t first = root(parent, row);
        if (laneOf[first] == keys.size()) {
            laneOf[first] = lanes.size();
            lanes.emplace_back();
        }
        lanes[laneOf[first]].push_back(row);
    }
    return lanes;
}

void runLanes(const std::vector<std::vector<std::size_t>>& lanes, int jobs,
              const std::function<void(std::size_t row)>& runRow, const std::function<void()>& tick,
              std::chrono::milliseconds every) {
    std::atomic<std::size_t> next{0};
    std::mutex lock;
    std::condition_variable ended;
    std::size_t running = 0;
    const auto work = [&] {
        for (std::size_t lane; (lane = next.fetch_add(1)) < lanes.size();)
            for (const std::size_t row : lanes[lane]) runRow(row);
        const std::lock_guard hold(lock);
        --running;
        ended.notify_all();
    };
    const std::size_t threads =
        std::min<std::size_t>(std::max(jobs, 1), std::max<std::size_t>(lanes.size(), 1));
    std::vector<std::jthread> workers;
    running = threads;
    for (std::size_t i = 0; i < threads; ++i) workers.emplace_back(work);
    std::unique_lock hold(lock);
    while (!ended.wait_for(hold, every, [&] { return running == 0; })) {
        hold.unlock();
        tick();
        hold.lock();
    }
    hold.unlock();
    workers.clear();
    tick();
}

}  // namespace accesscfg::commission
