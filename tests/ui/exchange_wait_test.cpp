// The window during an exchange, over the real link to a device stand-in on 127.0.0.1: what the
// operator sees while it waits, and what becomes of a click made meanwhile.

#include <poll.h>
#include <sys/socket.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include "form_fixture.h"
#include "spin_field.h"
#include "test_peer.h"
#include "udp_link.h"

namespace accesscfg::testing {
namespace {

// ReadUnlockingTime's reply: 3 seconds.
const std::vector<std::uint8_t> kUnlockingTimeReply{0xAA, 0x55, 0x0C, 0x00, 0x01, 0xFF,
                                                    0x80, 0x0A, 0x01, 0x03, 0x57, 0x33};

// Counts the paint events of a widget.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Stands between the link and the window: passes everything on, and at the first moment of the
// wait notes what the operator sees, clicks "Read" again, and lets the device answer.
class WaitSpy : public ExchangeWatcher {
  public:
    WaitSpy(TForm1& form, std::function<void()> duringWait)
        : form_(form.presenter()), duringWait_(std::move(duringWait)) {}
    void sent(std::span<const std::uint8_t> d, Ipv4Endpoint to) override { form_.sent(d, to); }
    void received(std::span<const std::uint8_t> d, Ipv4Endpoint from, bool taken) override {
        form_.received(d, from, taken);
    }
    void waiting(std::chrono::milliseconds left) override {
        form_.waiting(left);
        if (!done_) {
            done_ = true;
            duringWait_();
        }
    }
    void timedOut() override { form_.timedOut(); }

  private:
    Presenter& form_;
    std::function<void()> duringWait_;
    bool done_ = false;
};

struct Request {
    std::vector<std::uint8_t> bytes;
    sockaddr_in from{};
};

// The next datagram the device got within the time, if any.
std::optional<Request> nextRequest(const LoopbackSocket& device, std::chrono::milliseconds within) {
    pollfd entry{device.fd(), POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(within.count())) != 1) return std::nullopt;
    Request request;
    request.bytes.resize(512);
    socklen_t size = sizeof request.from;
    const ssize_t got = ::recvfrom(device.fd(), request.bytes.data(), request.bytes.size(), 0,
                                   reinterpret_cast<sockaddr*>(&request.from), &size);
    if (got < 0) return std::nullopt;
    request.bytes.resize(static_cast<std::size_t>(got));
    return request;
}

// The log line and the status line were painted only after the wait, and three quick clicks froze
// the window for 12 s and ran three exchanges.
TEST(ExchangeWait, TheWindowPaintsWhileItWaitsAndDropsAClickMadeMeanwhile) {
    LoopbackSocket device("127.0.0.1");
    UdpLink udp;
    LinkPortFor<UdpLink> link(udp);
    auto recording = std::make_unique<RecordingBoxes>();
    RecordingBoxes& boxes = *recording;
    TForm1 form(link, kInjectedAddress, std::move(recording));
    form.setText("Edit4", "127.0.0.1");
    form.setText("Edit5", std::to_string(device.port()));
    form.setText("Edit6", "0");
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, 2000));
    QTest::mouseClick(form.findChild<QPushButton*>("Button32"), Qt::LeftButton);
    ASSERT_EQ(form.caption("Button32"), "Close");
    form.findChild<QTabWidget*>("pgc1")->setCurrentIndex(2);
    auto* memo = form.findChild<QPlainTextEdit*>("Memo1");
    auto* read = form.findChild<QPushButton*>("btn11");
    QApplication::processEvents();
    PaintCounter memoPaints(memo->viewport());

    QString logDuringWait, statusDuringWait;
    int paintsDuringWait = 0;
    std::optional<Request> request;
    WaitSpy spy(form, [&] {
        logDuringWait = memo->toPlainText();
        statusDuringWait = form.findChild<QLabel*>("StatusLine")->text();
        paintsDuringWait = memoPaints.paints;
        QTest::mouseClick(read, Qt::LeftButton);  // a second "Read" while the first one waits
        QTest::keyClick(read, Qt::Key_Space);
        request = nextRequest(device, std::chrono::milliseconds(2000));
        if (request)
            ::sendto(device.fd(), kUnlockingTimeReply.data(), kUnlockingTimeReply.size(), 0,
                     reinterpret_cast<const sockaddr*>(&request->from), sizeof request->from);
    });
    udp.setWatcher(&spy);
    QTest::mouseClick(read, Qt::LeftButton);

    ASSERT_TRUE(request.has_value()) << "the device got no request";
    EXPECT_EQ(logDuringWait, QStringLiteral("Send ：X"));
    EXPECT_TRUE(statusDuringWait.startsWith(
        QStringLiteral("Waiting for the reply to ReadUnlockingTime (10) from 127.0.0.1:")))
        << statusDuringWait.toStdString();
    EXPECT_TRUE(statusDuringWait.endsWith(QStringLiteral(": 4 s left"))) << statusDuringWait.toStdString();
    EXPECT_GT(paintsDuringWait, 0) << "the log was not painted during the wait";

    EXPECT_EQ(memo->toPlainText(), QStringLiteral("Send ：X\nRead ：X  OK!"));
    EXPECT_EQ(form.findChild<SpinField*>("se3")->text(), QStringLiteral("3"));
    QApplication::processEvents();  // a click kept for later would run now
    EXPECT_FALSE(nextRequest(device, std::chrono::milliseconds(0)).has_value())
        << "the click in the wait sent";
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("Send ：X\nRead ：X  OK!"));
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // After the wait the window takes clicks again.
    QTest::mouseClick(form.findChild<QPushButton*>("Button1"), Qt::LeftButton);
    EXPECT_TRUE(memo->toPlainText().isEmpty());
    udp.setWatcher(nullptr);
}

}  // namespace
}  // namespace accesscfg::testing
