#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace accesscfg::commission {

// Rows that name one device (by any of their keys: its MAC, its IP on a card) fall into one
// lane, so that a device never has two exchanges in flight. Each lane lists its rows in plan
// order; the lanes come in the order of their first row.
std::vector<std::vector<std::size_t>> laneRows(const std::vector<std::vector<std::string>>& keys);

// Runs the lanes on `jobs` worker threads, each lane's rows one after another on one thread.
// Each worker makes its own sockets for the rows it runs, so that no socket, buffer or wait is
// shared between threads: a reply can only reach the row that asked, and a slow or silent
// device holds up one worker, never the others. A thread pool is simpler here than one event
// loop over many sockets, since a row's exchanges stay the plain sequence of send, wait, read
// back that a single row has always been. `tick` runs on the calling thread every `every` and
// once more after the last row; `runRow` must not throw.
void runLanes(const std::vector<std::vector<std::size_t>>& lanes, int jobs,
              const std::function<void(std::size_t row)>& runRow, const std::function<void()>& tick,
              std::chrono::milliseconds every);

}  // namespace accesscfg::commission
