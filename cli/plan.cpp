/*
 * Turns the text of a CSV plan into one row per device, holding the device's MAC and the writes
 * planned for it. The first line that is neither blank nor a # comment is the header, and it fixes
 * which network key or setting each later cell belongs to. Cells are split and trimmed first, then
 * parsed by their column, with the file, line and column passed along as the label for error
 * messages. The first problem found is reported through refuse, and the code after such a call
 * relies on it not returning.
 */
#include "plan.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace accesscfg::cli {

namespace {

// Strips spaces and tabs only and returns its own copy. For " ab " first is 1 and last is 2, so
// two characters are kept; a blank text gives an empty string.
std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// Splits one CSV line; "" inside quotes is one quote. False when a quote is left open.
bool splitCells(std::string_view line, std::vector<std::string>& cells) {
    // Starting with one empty cell keeps cells.back() valid from the first character, and makes
    // the result hold at least one cell.
    cells.assign(1, {});
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // This test must come before the closing-quote test, or the first half of a doubled
            // quote would end the quoting. "a""b" gives a"b.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                cells.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cells.back() += c;
            }
        } else if (c == '"') {
            // A quote may also open in the middle of a cell: x"1,2" is the single cell x1,2.
            quoted = true;
        } else if (c == ',') {
            cells.emplace_back();
        } else {
            cells.back() += c;
        }
    }
    // Trimming comes after unquoting, so spaces at the edges of a quoted cell are dropped as well.
    for (std::string& cell : cells) cell = trim(cell);
    return !quoted;
}

std::string acceptedColumns() {
    std::string out = "mac";
    for (const NetworkKey& key : kNetworkKeys)
        if (key.name != "mac") out += ", " + std::string(key.name);
    for (const SettingInfo& setting : kSettings)
        if (!setting.planColumn.empty()) out += ", " + std::string(setting.planColumn);
    return out;
}

// What a column writes: one network key, or one whole setting.
struct Column {
    // At most one of the two pointers is set; both are null for the mac column, which names the
    // device and writes nothing.
    std::string name;
    const NetworkKey* networkKey = nullptr;
    const SettingInfo* setting = nullptr;
};

std::optional<Column> columnNamed(const std::string& name) {
    // Tested before the network keys, so that mac always picks the device and is never taken as a
    // key to change.
    if (name == "mac") return Column{name};
    if (const NetworkKey* key = findNetworkKey(name)) return Column{name, key, nullptr};
    for (const SettingInfo& setting : kSettings)
        if (!setting.planColumn.empty() && setting.planColumn == name) return Column{name, nullptr, &setting};
    return std::nullopt;
}

}  // namespace

Plan parsePlan(std::string_view text, std::string_view fileName) {
    const std::string file(fileName);
    const auto at = [&](int line) { return file + " line " + std::to_string(line); };
    std::vector<Column> columns;
    Plan plan;
    std::vector<std::string> cells;
    int lineNumber = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline gives npos: substr then took the whole rest, and all of it
        // is removed here, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Counted before blank and comment lines are skipped, so the numbers in messages match the
        // file as an editor shows it.
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string trimmed = trim(line);
        if (trimmed.empty() || trimmed.front() == '#') continue;
        // Quoting is judged one line at a time, so a quoted cell cannot run over a line break.
        if (!splitCells(line, cells))
            refuse(at(lineNumber), "a quote is not closed", "cells quoted as \"...\"");

        if (columns.empty()) {
            for (std::string name : cells) {
                // Header names are matched in lower case, so MAC and mac are the same column and
                // giving both is refused as a duplicate. The unsigned char parameter matters
                // because tolower is undefined for negative values.
                std::transform(name.begin(), name.end(), name.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                const auto column = columnNamed(name);
                if (!column) refuse(at(lineNumber), "unknown column '" + name + "'", acceptedColumns());
                if (std::any_of(columns.begin(), columns.end(),
                                [&](const Column& c) { return c.name == name; }))
                    refuse(at(lineNumber), "column '" + name + "' appears twice", "each column once");
                columns.push_back(*column);
            }
            if (std::none_of(columns.begin(), columns.end(), [](const Column& c) { return c.name == "mac"; }))
                refuse(at(lineNumber), "the header has no mac column", acceptedColumns());
            continue;
        }

        if (cells.size() > columns.size())
            refuse(at(lineNumber), std::to_string(cells.size()) + " cells",
                   "at most " + std::to_string(columns.size()) + ", one per header column");
        // A short row is padded with empty cells, which mean "leave unchanged": under four
        // columns, a row of two cells writes nothing for the last two. An empty mac cell is
        // refused instead.
        cells.resize(columns.size());
        PlanRow row;
        row.line = lineNumber;
        NetworkChanges network;
        std::vector<SettingWrite> writes;
        bool haveMac = false;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const Column& column = columns[i];
            const std::string& cell = cells[i];
            const std::string label = at(lineNumber) + ", column " + column.name;
            if (column.name == "mac") {
                if (cell.empty()) refuse(label, "is empty", "the device's MAC address");
                row.mac = parseMac(label, cell);
                haveMac = true;
            } else if (!cell.empty() && column.networkKey) {
                network.push_back(parseNetworkChange(label, *column.networkKey, cell));
            } else if (!cell.empty()) {
                writes.push_back(parseSettingWrite(*column.setting, label, cell));
            }
        }
        if (!haveMac) refuse(at(lineNumber), "no MAC address", "the device's MAC address");
        for (const PlanRow& earlier : plan.rows)
            if (earlier.mac == row.mac)
                refuse(at(lineNumber),
                       formatMac(row.mac) + " is already planned on line " + std::to_string(earlier.line),
                       "one row per device");
        // Settings in table order, then the network record, which may move the device.
        std::sort(writes.begin(), writes.end(),
                  [](const SettingWrite& a, const SettingWrite& b) { return a.id < b.id; });
        row.writes = std::move(writes);
        // The payload stays empty and only the key changes are stored, since the full record also
        // depends on what the device holds at the time.
        if (!network.empty()) row.writes.push_back({SettingId::Network, {}, std::move(network)});
        plan.rows.push_back(std::move(row));
    }
    // Reached with no columns when the text is empty or has nothing but blank and comment lines. A
    // header without rows passes and gives an empty plan.
    if (columns.empty()) refuse(file, "has no header row", acceptedColumns());
    return plan;
}

}  // namespace accesscfg::cli
