#include "plan.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <optional>

#include "ipv4_address.h"

namespace accesscfg::commission {

namespace {

constexpr std::size_t kMaxProblems = 20;  // a plan gone wrong throughout shows its first ones
constexpr std::size_t kMaxCellShown = 40;

// Columns of `discover --csv` that a plan does not write.
constexpr std::string_view kDiscoverColumns[] = {"interface", "source", "flags", "shared_ip"};

std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// A text fit for a one-line message: control characters as \xNN.
std::string printable(std::string_view text) {
    static const char* const kDigits = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            out += std::string("\\x") + kDigits[byte >> 4] + kDigits[byte & 0xF];
        else
            out += c;
    }
    return out;
}

std::string acceptedColumns() {
    std::string out = "mac";
    for (const NetworkKey& key : kNetworkKeys)
        if (key.name != "mac") out += ", " + std::string(key.name);
    for (const SettingInfo& setting : kSettings)
        if (!setting.planColumn.empty()) out += ", " + std::string(setting.planColumn);
    return out;
}

// What a column writes: one network key, or one whole setting; neither for an ignored one.
struct Column {
    std::string name;
    const NetworkKey* networkKey = nullptr;
    const SettingInfo* setting = nullptr;
    bool ignored = false;
};

std::optional<Column> columnNamed(const std::string& name) {
    if (name == "mac") return Column{name};
    if (const NetworkKey* key = findNetworkKey(name)) return Column{name, key, nullptr};
    for (const SettingInfo& setting : kSettings)
        if (!setting.planColumn.empty() && setting.planColumn == name) return Column{name, nullptr, &setting};
    if (std::find(std::begin(kDiscoverColumns), std::end(kDiscoverColumns), name) !=
        std::end(kDiscoverColumns))
        return Column{name, nullptr, nullptr, true};
    return std::nullopt;
}

// Reads the plan line by line and gathers every problem, so that one run names them all.
class PlanReader {
  public:
    explicit PlanReader(std::string_view fileName) : file_(fileName) {}

    void line(std::string_view text, int number);
    Plan finish();

  private:
    std::string at(int line) const { return file_ + " line " + std::to_string(line); }
    void problem(const std::string& message) {
        if (++problemCount_ <= kMaxProblems) problems_.push_back(printable(message));
    }
    void header(std::vector<std::string> cells, int number);
    void row(const std::vector<std::string>& cells, int number);
    void cell(const Column& column, const std::string& text, const std::string& label, PlanRow& row,
              NetworkChanges& network, std::vector<SettingWrite>& writes, bool& haveMac);

    std::string file_;
    std::vector<Column> columns_;
    bool haveHeader_ = false;
    Plan plan_;
    std::map<MacAddress, int> seen_;  // MAC -> its line
    std::vector<std::string> problems_;
    std::size_t problemCount_ = 0;
};

void PlanReader::line(std::string_view text, int number) {
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    const std::string trimmed = trim(text);
    if (trimmed.empty() || trimmed.front() == '#') return;
    std::vector<std::string> cells;
    if (!splitPlanLine(text, cells))
        return problem(at(number) + ": a quote is not closed; accepted: \"...\"");
    if (!haveHeader_) return header(std::move(cells), number);
    if (plan_.rows.size() >= kMaxPlanRows)
        return problem(at(number) + ": more than " + std::to_string(kMaxPlanRows) + " rows; split the plan");
    row(cells, number);
}

void PlanReader::header(std::vector<std::string> cells, int number) {
    haveHeader_ = true;
    // Spreadsheets save trailing empty columns; they name nothing.
    while (cells.size() > 1 && cells.back().empty()) cells.pop_back();
    std::vector<std::string> ignored;
    for (std::string name : cells) {
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const auto column = columnNamed(name);
        if (!column)
            problem(at(number) + ": unknown column '" + name.substr(0, kMaxCellShown) +
                    "'; accepted: " + acceptedColumns());
        else if (std::any_of(columns_.begin(), columns_.end(),
                             [&](const Column& c) { return c.name == name; }))
            problem(at(number) + ": column '" + name + "' appears twice; accepted: each column once");
        if (column && column->ignored) ignored.push_back(name);
        columns_.push_back(column.value_or(Column{name, nullptr, nullptr, true}));
    }
    if (std::none_of(columns_.begin(), columns_.end(), [](const Column& c) { return c.name == "mac"; }))
        problem(at(number) + ": the header has no mac column; accepted: " + acceptedColumns());
    if (!ignored.empty()) {
        plan_.notes.push_back(at(number) + ": the columns " + joinList(ignored, ", ") +
                              " (as discover --csv prints them) are ignored");
    }
}

void PlanReader::cell(const Column& column, const std::string& text, const std::string& label, PlanRow& row,
                      NetworkChanges& network, std::vector<SettingWrite>& writes, bool& haveMac) {
    if (text.size() > kMaxCellShown * 2)
        return problem(label + ": a cell of " + std::to_string(text.size()) + " bytes ('" +
                       text.substr(0, kMaxCellShown) + "...') is longer than any value");
    try {
        if (column.name == "mac") {
            if (text.empty()) refuse(label, "is empty", "the device's MAC address");
            row.mac = parseMac(label, text);
            haveMac = true;
        } else if (!text.empty() && column.networkKey) {
            network.push_back(parseNetworkChange(label, *column.networkKey, text));
        } else if (!text.empty() && column.setting) {
            writes.push_back(parseSettingWrite(*column.setting, label, text));
        }
    } catch (const UsageError& e) {
        problem(e.what());
    }
}

void PlanReader::row(const std::vector<std::string>& cells, int number) {
    for (std::size_t i = columns_.size(); i < cells.size(); ++i)
        if (!cells[i].empty())
            return problem(at(number) + ": " + std::to_string(cells.size()) + " cells; accepted: at most " +
                           std::to_string(columns_.size()) + ", one per header column");
    PlanRow row;
    row.line = number;
    NetworkChanges network;
    std::vector<SettingWrite> writes;
    bool haveMac = false;
    for (std::size_t i = 0; i < columns_.size(); ++i)
        cell(columns_[i], i < cells.size() ? cells[i] : std::string(),
             at(number) + ", column " + columns_[i].name, row, network, writes, haveMac);
    if (!haveMac) return;
    const auto [earlier, fresh] = seen_.emplace(row.mac, number);
    if (!fresh)
        return problem(at(number) + ": " + formatMac(row.mac) + " is already planned on line " +
                       std::to_string(earlier->second) + "; accepted: one row per device");
    // Settings in table order, then the network record, which may move the device.
    std::sort(writes.begin(), writes.end(),
              [](const SettingWrite& a, const SettingWrite& b) { return a.id < b.id; });
    row.writes = std::move(writes);
    if (!network.empty()) row.writes.push_back({SettingId::Network, {}, std::move(network)});
    plan_.rows.push_back(std::move(row));
}

Plan PlanReader::finish() {
    if (!haveHeader_) refuse(file_, "has no header row", acceptedColumns());
    if (problems_.empty()) return std::move(plan_);
    std::string message = file_ + ": refused, nothing sent; " + std::to_string(problemCount_) +
                          (problemCount_ == 1 ? " problem" : " problems");
    for (const std::string& line : problems_) message += "\n  " + line;
    if (problemCount_ > problems_.size())
        message += "\n  ... and " + std::to_string(problemCount_ - problems_.size()) + " more";
    throw UsageError(message);
}

}  // namespace

bool splitPlanLine(std::string_view line, std::vector<std::string>& cells) {
    cells.assign(1, {});
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            cells.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == ',') {
            cells.emplace_back();
        } else {
            cells.back() += c;
        }
    }
    for (std::string& cell : cells) cell = trim(cell);
    return !quoted;
}

Plan parsePlan(std::string_view text, std::string_view fileName) {
    if (text.size() > kMaxPlanBytes)
        refuse(fileName, std::to_string(text.size()) + " bytes", "a plan of at most 10 MB");
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
    PlanReader reader(fileName);
    int number = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        reader.line(text.substr(0, end), ++number);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return reader.finish();
}

std::string readPlanFile(const std::string& path, std::string_view command) {
    std::ifstream file(path, std::ios::binary);
    if (!file) refuse(command, "cannot read '" + path + "'", "a readable CSV plan file");
    std::string text(kMaxPlanBytes + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (file.bad()) refuse(command, "cannot read '" + path + "'", "a readable CSV plan file");
    return text;
}

std::optional<std::uint32_t> plannedIp(const PlanRow& row) {
    for (const SettingWrite& write : row.writes)
        for (const NetworkChange& change : write.changes)
            if (change.key->address == &NetworkRecord::ip) return change.number;
    return std::nullopt;
}

std::string planWarnings(const PlanRow& row, const Plan& plan, std::span<const HeldAddress> held) {
    const auto ip = plannedIp(row);
    if (!ip) return {};
    const std::string text = formatDottedQuad(*ip);
    std::string out;
    for (const PlanRow& other : plan.rows)
        if (&other != &row && plannedIp(other) == ip)
            out += "; warning: line " + std::to_string(other.line) + " gives " + text + " too";
    for (const HeldAddress& device : held)
        if (device.mac != row.mac && device.ip == *ip)
            out += "; warning: " + text + " is held by " + formatMac(device.mac);
    return out;
}

std::vector<std::string> planClashes(const Plan& plan, std::span<const HeldAddress> held) {
    std::vector<std::string> out;
    std::map<std::uint32_t, const PlanRow*> firstGiving;
    std::map<MacAddress, const PlanRow*> rowOf;
    for (const PlanRow& row : plan.rows) rowOf.emplace(row.mac, &row);
    for (const PlanRow& row : plan.rows) {
        const auto ip = plannedIp(row);
        if (!ip) continue;
        const std::string text = formatDottedQuad(*ip);
        if (const auto [first, isNew] = firstGiving.emplace(*ip, &row); !isNew)
            out.push_back("line " + std::to_string(row.line) + " gives " + text + ", as line " +
                          std::to_string(first->second->line) + " does");
        for (const HeldAddress& device : held) {
            if (device.ip != *ip || device.mac == row.mac) continue;
            const auto planned = rowOf.find(device.mac);
            if (planned == rowOf.end()) {
                out.push_back("line " + std::to_string(row.line) + " gives " + text + ", which " +
                              formatMac(device.mac) + " holds, a device not in the plan");
            } else if (const auto moved = plannedIp(*planned->second); !moved || *moved == *ip) {
                out.push_back("line " + std::to_string(row.line) + " gives " + text + ", which " +
                              formatMac(device.mac) + " holds and keeps (line " +
                              std::to_string(planned->second->line) + ")");
            }
        }
    }
    return out;
}

}  // namespace accesscfg::commission
