#include "undo_file.h"

#include <ctime>
#include <stdexcept>

#include "report.h"
#include "values.h"

namespace accesscfg::commission {

std::string planCsvHeader() {
    std::string out = "mac";
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "," + name.
    for (const NetworkKey& key : kNetworkKeys)
        if (key.name != "mac") out.append(",").append(key.name);
    for (const SettingInfo& setting : kSettings)
        if (!setting.planColumn.empty()) out.append(",").append(setting.planColumn);
    return out + "\n";
}

std::string planCsvRow(const HeldValues& held) {
    const auto cellOf = [&](std::string_view column) {
        for (const auto& [name, value] : held.cells)
            if (name == column) return csvCell(value);
        return std::string();
    };
    std::string out = formatMac(held.mac);
    for (const NetworkKey& key : kNetworkKeys)
        if (key.name != "mac") out.append(",").append(cellOf(key.name));
    for (const SettingInfo& setting : kSettings)
        if (!setting.planColumn.empty()) out.append(",").append(cellOf(setting.planColumn));
    out += "\n";
    for (const std::string& problem : held.unread) {
        std::string line = problem;
        // A comment is one line.
        for (char& c : line)
            if (c == '\n' || c == '\r') c = ' ';
        out += "# " + formatMac(held.mac) + ": not read: " + line + "\n";
    }
    return out;
}

std::string beforeFilePath(const std::string& planPath, std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string stem = planPath;
    if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".csv") == 0) stem.resize(stem.size() - 4);
    return stem + ".before-" + stamp + ".csv";
}

void UndoFile::append(const HeldValues& held) {
    const std::lock_guard hold(lock_);
    if (!file_.is_open()) {
        file_.open(path_, std::ios::binary | std::ios::trunc);
        if (!file_) throw std::runtime_error("cannot make the before-file '" + path_ + "'");
        file_ << "# what the devices held before the run; apply this plan to undo it\n" << planCsvHeader();
    }
    file_ << planCsvRow(held) << std::flush;
    if (!file_) throw std::runtime_error("cannot write the before-file '" + path_ + "'");
    ++rows_;
}

std::size_t UndoFile::rows() const {
    const std::lock_guard hold(lock_);
    return rows_;
}

}  // namespace accesscfg::commission
