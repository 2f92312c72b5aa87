#include "frame_log.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include "form_fixture.h"
#include "frame.h"
#include "frame_view.h"
#include "test_peer.h"
#include "udp_link.h"

namespace accesscfg::testing {
namespace {

using namespace std::chrono_literals;

// ReadUnlockingTime and its reply (3 seconds); ReadSoftwareVersion.
const std::vector<std::uint8_t> kReadUnlockingTime{0xAA, 0x55, 0x0A, 0x00, 0x01,
                                                   0xFF, 0x00, 0x0A, 0x57, 0xB9};
// Byte 2 is the total length (0x0C = 12), byte 7 the code (10), byte 8 the status and byte 9 the
// value. The first ten bytes add up to 0x0299, and 0x0299 XOR 0x55AA gives the closing 57 33.
const std::vector<std::uint8_t> kUnlockingTimeReply{0xAA, 0x55, 0x0C, 0x00, 0x01, 0xFF,
                                                    0x80, 0x0A, 0x01, 0x03, 0x57, 0x33};

// Works on a copy, so the shared constants stay intact, and leaves the checksum as it was. The
// index is not checked and must lie inside the datagram.
std::vector<std::uint8_t> withByte(std::vector<std::uint8_t> bytes, std::size_t at, std::uint8_t value) {
    bytes[at] = value;
    return bytes;
}

// Goes through buildFrame so that status and code can vary without the checksum becoming the
// reason for the verdict.
std::vector<std::uint8_t> reply(std::uint8_t code, std::uint8_t status) {
    const std::uint8_t body[] = {status, 0x03};
    return buildFrame({0x00, 0x01, 0xFF}, frame::kDirectionReply, code, body);
}

TEST(FrameLogVerdicts, EachKindOfDatagramGetsItsVerdict) {
    struct Row {
        const char* name;
        std::vector<std::uint8_t> datagram;
        bool taken;
        const char* verdict;
    };
    // Some rows break more than one rule and so pin the order of the checks. The 201 bytes of AA
    // also lack the 55, yet must read "too long"; AA 56 also spoils the sum, yet must read "bad
    // header". With byte 9 set to 4 the sum should end in 57 30 but still says 57 33. The last row
    // repeats the first one's bytes, so the taken flag alone decides it.
    const Row rows[] = {
        {"the reply to the request sent", kUnlockingTimeReply, true, "OK"},
        {"status 0 is a response error", reply(10, 0), true, "Response error"},
        {"a reply to another code came late", reply(12, 1), true, "taken late: reply of an earlier request"},
        {"a changed byte breaks the checksum", withByte(kUnlockingTimeReply, 9, 4), true, "bad checksum"},
        {"no AA 55 in front", withByte(kUnlockingTimeReply, 1, 0x56), true, "bad header"},
        {"a length byte with no room for a checksum", withByte(kUnlockingTimeReply, 2, 4), true,
         "bad header"},
        {"201 bytes", std::vector<std::uint8_t>(201, 0xAA), true, "too long"},
        {"an empty datagram", {}, true, "empty"},
        {"the sender check dropped it", kUnlockingTimeReply, false, "ignored: from another sender"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(replyVerdict(row.datagram, std::uint8_t{10}, row.taken), row.verdict);
    }
}

// Over the real link: a stranger on 127.0.0.2 speaks first, then the device answers; the next
// request goes unanswered.
TEST(FrameLogRows, AnOkReplyAStrangersDatagramAndATimeOut) {
    TestPeer device;
    // Both datagrams carry the same bytes, so only the sender's address can tell them apart. This
    // is the whole script, which leaves the second request unanswered.
    device.answerNext({{kUnlockingTimeReply, true}, {kUnlockingTimeReply, false}});
    // Declared before the link, which is given a pointer to it, so that it is destroyed after the
    // link.
    FrameLog frames;
    UdpLink link(300ms);
    link.setWatcher(&frames);
    link.open("127.0.0.1", device.port(), 0);
    const std::string devicePeer = "127.0.0.1:" + std::to_string(device.port());
    const std::string strangerPeer = "127.0.0.2:" + std::to_string(device.forger().port());

    EXPECT_EQ(link.exchangeFrame(kReadUnlockingTime), kUnlockingTimeReply);
    EXPECT_TRUE(link.exchangeFrame(kReadUnlockingTime).empty());

    struct Expected {
        const char* direction;
        const char* command;
        const char* code;
        std::string peer;
        const char* bytes;
        const char* verdict;
    };
    // The first exchange gives three rows and the second two. A time-out has no datagram, so
    // direction and bytes are empty, while command, code and peer are those of the unanswered
    // request.
    const std::vector<Expected> expected = {
        {"sent", "ReadUnlockingTime", "10", devicePeer, "AA 55 0A 00 01 FF 00 0A 57 B9", "sent"},
        {"received", "ReadUnlockingTime", "10", strangerPeer, "AA 55 0C 00 01 FF 80 0A 01 03 57 33",
         "ignored: from another sender"},
        {"received", "ReadUnlockingTime", "10", devicePeer, "AA 55 0C 00 01 FF 80 0A 01 03 57 33", "OK"},
        {"sent", "ReadUnlockingTime", "10", devicePeer, "AA 55 0A 00 01 FF 00 0A 57 B9", "sent"},
        {"", "ReadUnlockingTime", "10", devicePeer, "", "time-out"},
    };
    // Must stop the test on a mismatch, since the loop indexes both lists by the same number.
    ASSERT_EQ(frames.rows().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        const FrameRow& row = frames.rows()[i];
        EXPECT_EQ(row.direction, expected[i].direction);
        EXPECT_EQ(row.command, expected[i].command);
        EXPECT_EQ(row.code, expected[i].code);
        EXPECT_EQ(row.peer, expected[i].peer);
        EXPECT_EQ(row.bytes, expected[i].bytes);
        EXPECT_EQ(row.verdict, expected[i].verdict);
        EXPECT_EQ(row.time.size(), 12u) << row.time;  // "14:03:07.250"
    }
    link.deactivate();
}

// The frame view shows the window's rows; it copies the selected ones and saves all as CSV.
TEST_F(FormTest, FrameViewCopiesRowsAndSavesThemAsCsv) {
    form->presenter().sent(kReadUnlockingTime, {0x7F000001, 8602});
    form->presenter().received(kUnlockingTimeReply, {0x7F000002, 9000}, false);
    form->presenter().received(withByte(kUnlockingTimeReply, 9, 4), {0x7F000001, 8602}, true);
    QTest::mouseClick(find<QPushButton>("FramesButton"), Qt::LeftButton);
    auto* table = form->findChild<QTableWidget*>("frameTable");
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(table->window()->isVisible());
    form->presenter().timedOut();  // a row that comes while the view is open
    ASSERT_EQ(table->rowCount(), 4);
    EXPECT_EQ(table->item(1, 4)->text(), QStringLiteral("127.0.0.2:9000"));
    EXPECT_EQ(table->item(2, 6)->text(), QStringLiteral("bad checksum"));
    EXPECT_EQ(table->item(3, 6)->text(), QStringLiteral("time-out"));

    table->selectRow(2);
    QTest::mouseClick(table->window()->findChild<QPushButton*>("copyFramesButton"), Qt::LeftButton);
    const QString copied = QApplication::clipboard()->text();
    EXPECT_TRUE(copied.endsWith(QStringLiteral(
        "\treceived\tReadUnlockingTime\t10\t127.0.0.1:8602\tAA 55 0C 00 01 FF 80 0A 01 04 57 33\tbad "
        "checksum\n")))
        << copied.toStdString();
    EXPECT_EQ(copied.count(QLatin1Char('\n')), 1);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto* view = static_cast<FrameView*>(table->window());
    ASSERT_TRUE(view->saveCsv(dir.filePath(QStringLiteral("frames.csv"))));
    QFile file(dir.filePath(QStringLiteral("frames.csv")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("Time,Direction,Command,Code,Peer,Bytes,Verdict"));
    EXPECT_TRUE(lines[1].endsWith(
        QStringLiteral(",sent,ReadUnlockingTime,10,127.0.0.1:8602,AA 55 0A 00 01 FF 00 0A 57 B9,sent")))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(",\"ignored: from another sender\"")) ||
                lines[2].endsWith(QStringLiteral(",ignored: from another sender")))
        << lines[2].toStdString();
    EXPECT_TRUE(lines[4].endsWith(QStringLiteral(",,ReadUnlockingTime,10,127.0.0.1:8602,,time-out")))
        << lines[4].toStdString();
}

}  // namespace
}  // namespace accesscfg::testing
