#pragma once

#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>

#include "row_runner.h"

namespace accesscfg::commission {

// Every column a plan takes, in the order a backup writes them: mac, the network keys, then the
// other settings.
std::string planCsvHeader();

// One device's values as a plan row under planCsvHeader (blank where nothing was read), then, for
// each setting that could not be read, a comment line the plan reader skips:
// "# 02:00:00:00:00:07: not read: unlock_time: no answer to ReadUnlockingTime ...".
std::string planCsvRow(const HeldValues& held);

// "PLAN.before-20270104-171502.csv" beside "PLAN.csv" (or beside PLAN when it has no .csv).
std::string beforeFilePath(const std::string& planPath,
                           std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// A plan written row by row as the run goes, from any worker thread, each row flushed as it is
// added so that an interrupted run still leaves what it changed. The file is made, with its
// header, at the first row: a run that writes nothing leaves none.
class UndoFile {
  public:
    explicit UndoFile(std::string path) : path_(std::move(path)) {}
    // Throws std::runtime_error when the file cannot be made or written: the row is not written.
    void append(const HeldValues& held);
    const std::string& path() const { return path_; }
    std::size_t rows() const;

  private:
    std::string path_;
    mutable std::mutex lock_;
    std::ofstream file_;  // under lock_
    std::size_t rows_ = 0;
};

}  // namespace accesscfg::commission
