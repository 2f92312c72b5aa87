// The Commission window's model without a network: its table against the engine's plan reader.
// A bad cell is marked with the reason the command line gives, clashes and a MAC planned twice
// are named on both rows, nothing can run while a cell is bad, a file the engine refuses whole
// leaves no rows, and the saved table is a plan the engine reads back the same.

#include "commission_model.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plan.h"
#include "undo_file.h"

namespace accesscfg {
namespace {

// Turns a column's name into its index in the cells and problems of a row. An unknown name marks
// the test as failed but does not stop it, and 0 is returned so that callers still index a real
// column. A misspelt name in a table below therefore shows up as "no column", perhaps followed by
// misleading failures about column 0.
std::size_t col(std::string_view name) {
    for (std::size_t i = 0; i < kCommissionColumns.size(); ++i)
        if (kCommissionColumns[i] == name) return i;
    ADD_FAILURE() << "no column " << name;
    return 0;
}

// A file of its own in /tmp, removed with the test.
struct TempPlan {
    // The path is the only handle on the file, and the destructor removes whatever lies there.
    // Keep one TempPlan per file: a copy would hold the same path and delete the file as soon as
    // it went out of scope.
    std::string path;
    explicit TempPlan(const std::string& text) {
        // Must be a writable array, because mkstemps puts the unique name over the six X's. Its
        // argument 4 is the length of ".csv", which stays as it is.
        char name[] = "/tmp/accesscfg-plan-XXXXXX.csv";
        const int fd = ::mkstemps(name, 4);
        if (fd >= 0) ::close(fd);
        path = name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the model can read the whole text straight after construction.
        std::ofstream(path, std::ios::binary) << text;
    }
    ~TempPlan() { std::remove(path.c_str()); }
    // Reads the disk anew on each call, so it shows what a save has written or proves that nothing
    // was.
    std::string text() const {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream out;
        out << file.rdbuf();
        return out.str();
    }
};

TEST(CommissionModel, TheTableHasThePlansOwnColumnsInItsOrder) {
    // Joins the names with commas; the first gets none because header is still empty then. The
    // engine's header ends in a line feed, which is why one is added for the comparison.
    std::string header;
    for (const std::string_view name : kCommissionColumns)
        header += (header.empty() ? "" : ",") + std::string(name);
    EXPECT_EQ(header + "\n", commission::planCsvHeader());
    EXPECT_EQ(kCommissionColumns[kMacColumn], "mac");
    EXPECT_EQ(kCommissionColumns[kIpColumn], "ip");
}

// Each edit re-checks the table: the cell's own reason, then the rows it clashes with.
TEST(CommissionModel, EditsMarkEachBadCellWithTheReasonTheCommandLineGives) {
    struct Edit {
        const char* name;
        std::size_t row;
        const char* column;
        const char* text;
        // (row, column, part of its reason); every other cell must be fine
        std::vector<std::tuple<std::size_t, const char*, const char*>> marked;
    };
    const std::vector<Edit> edits{
        {"an IP out of range", 0, "ip", "10.0.0.300", {{0, "ip", "plan line 2, column ip: "}}},
        {"a mask with a hole", 1, "mask", "255.0.255.0", {{1, "mask", "plan line 3, column mask"}}},
        {"an unlock time out of range", 1, "unlock_time", "12", {{1, "unlock_time", "out of range"}}},
        {"a device address of no kind", 0, "address", "roof 7", {{0, "address", "column address"}}},
        {"an empty MAC", 1, "mac", "", {{1, "mac", "column mac: is empty"}}},
        {"two rows give one new IP", 1, "ip", "10.0.0.5", {{0, "ip", "10.0.0.5"}, {1, "ip", "10.0.0.5"}}},
        {"one MAC planned twice",
         1,
         "mac",
         "02:00:00:00:00:01",
         {{1, "mac", "already planned on line 2"}, {0, "mac", "planned again on line 3"}}},
        {"a good value clears the mark", 0, "unlock_time", "9", {}},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        CommissionModel model;
        ASSERT_TRUE(model.addRow("02:00:00:00:00:01"));
        ASSERT_TRUE(model.addRow("02:00:00:00:00:02"));
        // Gives row 0 the address that the "one new IP" case later repeats in row 1. The table
        // must be runnable before the edit, so that any mark found afterwards comes from the edit
        // alone.
        ASSERT_TRUE(model.setCell(0, col("ip"), "10.0.0.5"));
        ASSERT_TRUE(model.canRun()) << model.refusal();
        ASSERT_TRUE(model.setCell(edit.row, col(edit.column), edit.text));
        const std::vector<CommissionRowView> rows = model.rows();
        ASSERT_EQ(rows.size(), 2u);
        // Counts the marked cells of the whole table. Together with the search for each expected
        // reason this proves that no other cell is marked: two expected reasons found and a count
        // of 2 leave no room for a third.
        std::size_t marked = 0;
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t c = 0; c < kCommissionColumns.size(); ++c)
                marked += !rows[r].problems[c].empty();
        EXPECT_EQ(marked, edit.marked.size()) << model.refusal();
        for (const auto& [r, c, part] : edit.marked)
            EXPECT_NE(rows[r].problems[col(c)].find(part), std::string::npos)
                << c << ": " << rows[r].problems[col(c)];
        EXPECT_EQ(model.canRun(), edit.marked.empty());
        EXPECT_EQ(model.refusal().empty(), edit.marked.empty()) << model.refusal();
        if (!edit.marked.empty()) {
            // rfind with position 0 can only match at the start, so this checks the refusal's
            // prefix and not just that the words occur somewhere.
            EXPECT_EQ(model.refusal().rfind("plan: refused, nothing sent; ", 0), 0u) << model.refusal();
            EXPECT_FALSE(model.apply()) << "a bad cell and yet a run";
            EXPECT_FALSE(model.running());
        }
    }
}

// What the engine refuses whole leaves no table; bad cells are loaded, marked, and block the run;
// what it takes (a BOM, CRLF, comment lines, discover's extra columns) loads as a clean file does.
TEST(CommissionModel, OpeningAPlanShowsTheEnginesRefusalPerCellAndRunsNothing) {
    struct File {
        const char* name;
        std::string text;
        bool taken;
        std::size_t rows;                                     // loaded into the table
        std::vector<std::pair<const char*, const char*>> in;  // refusal parts / cell reasons
    };
    const std::string good = "mac,ip,unlock_time\n02:00:00:00:00:01,10.0.0.1,5\n02:00:00:00:00:02,,7\n";
    std::string crlf;
    for (const char c : good) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // The binary case gives its length, 9, because the text holds zero bytes that would otherwise
    // end it, and its literal is split because the E after \x7F would be read as another hex
    // digit. The oversized case is four bytes above kMaxPlanBytes, the four being "mac" and its
    // line feed.
    const std::vector<File> files{
        {"a clean plan", good, true, 2, {}},
        {"a BOM and CRLF line ends", "\xEF\xBB\xBF" + crlf, true, 2, {}},
        {"comments and discover's extra columns",
         "# from discover --csv\nmac,ip,interface,flags\n02:00:00:00:00:01,10.0.0.1,eth0,\n",
         true,
         1,
         {}},
        {"two bad cells in two rows",
         "mac,ip,unlock_time\n02:00:00:00:00:01,10.0.0.300,5\n02:00:00:00:00:02,10.0.0.2,12\n",
         false,
         2,
         {{"2 problems", ""}, {"line 2, column ip", "ip"}, {"line 3, column unlock_time", "unlock_time"}}},
        {"a row with more cells than the header",
         "mac,ip\n02:00:00:00:00:01,10.0.0.1,7\n",
         false,
         1,
         {{"line 2: 3 cells", "mac"}}},
        {"not CSV at all",
         std::string("\x7F"
                     "ELF\x02\x01\x01\x00\x00",
                     9) +
             "\n",
         false,
         0,
         {{"unknown column", ""}, {"no mac column", ""}}},
        {"larger than any plan",
         "mac\n" + std::string(commission::kMaxPlanBytes, '#'),
         false,
         0,
         {{"at most 10 MB", ""}}},
        {"no header row", "# nothing\n", false, 0, {{"has no header row", ""}}},
    };
    for (const File& file : files) {
        SCOPED_TRACE(file.name);
        const TempPlan plan(file.text);
        CommissionModel model;
        // Opening can return false and still load rows: the plan with two bad cells is refused,
        // yet both its rows are in the table for correction.
        EXPECT_EQ(model.openPlan(plan.path), file.taken) << model.refusal();
        EXPECT_EQ(model.rowCount(), file.rows);
        EXPECT_EQ(model.canRun(), file.taken);
        EXPECT_EQ(model.refusal().empty(), file.taken) << model.refusal();
        const std::vector<CommissionRowView> rows = model.rows();
        for (const auto& [part, cell] : file.in) {
            EXPECT_NE(model.refusal().find(part), std::string::npos) << part << "\n" << model.refusal();
            // An empty column name means the reason belongs to the file as a whole, so it is
            // looked for in the refusal only. Otherwise the same words must also stand in that
            // column of at least one row.
            if (*cell == '\0') continue;
            bool shown = false;
            for (const CommissionRowView& row : rows)
                shown = shown || row.problems[col(cell)].find(part) != std::string::npos;
            EXPECT_TRUE(shown) << part << " is not marked in column " << cell;
        }
        if (!file.taken) {
            EXPECT_FALSE(model.check());
            EXPECT_FALSE(model.apply());
            EXPECT_EQ(plan.text(), file.text) << "the refused file was written";
        }
    }
}

TEST(CommissionModel, TheSavedTableIsThePlanItWasOpenedFrom) {
    // The columns are in another order than the model's, one cell is quoted and some are empty, so
    // the saved text may differ from this one while meaning the same.
    const TempPlan plan(
        "mac,unlock_time,ip,address\n02:00:00:00:00:02,5,10.0.0.2,\"wall 7\"\n02:00:00:00:00:01,,,door "
        "1-2-3-4-5\n");
    CommissionModel model;
    ASSERT_TRUE(model.openPlan(plan.path)) << model.refusal();
    ASSERT_EQ(model.rowCount(), 2u);
    EXPECT_EQ(model.row(0).cells[col("address")], "wall 7");
    EXPECT_EQ(model.row(1).cells[col("address")], "door 1-2-3-4-5");
    const TempPlan saved("");
    std::string error;
    ASSERT_TRUE(model.savePlan(saved.path, error)) << error;
    EXPECT_EQ(model.planPath(), saved.path);
    // Compares what the engine reads from both texts, not the texts themselves. Rows are paired by
    // index, so the save must also keep their order, here the MAC ending in 02 before the one
    // ending in 01.
    const commission::Plan before = commission::parsePlan(plan.text(), "a");
    const commission::Plan after = commission::parsePlan(saved.text(), "a");
    ASSERT_EQ(after.rows.size(), before.rows.size());
    for (std::size_t i = 0; i < before.rows.size(); ++i) {
        EXPECT_EQ(after.rows[i].mac, before.rows[i].mac);
        // A fatal check, since the loop below indexes both lists by the count of the first.
        ASSERT_EQ(after.rows[i].writes.size(), before.rows[i].writes.size());
        for (std::size_t w = 0; w < before.rows[i].writes.size(); ++w) {
            EXPECT_EQ(after.rows[i].writes[w].id, before.rows[i].writes[w].id);
            EXPECT_EQ(after.rows[i].writes[w].payload, before.rows[i].writes[w].payload);
            EXPECT_EQ(after.rows[i].writes[w].changes.size(), before.rows[i].writes[w].changes.size());
        }
    }
    EXPECT_FALSE(model.saveReport(saved.path + ".report", error)) << "a report before any run";
    EXPECT_FALSE(model.undoLastRun()) << "an undo before any run";
}

}  // namespace
}  // namespace accesscfg
