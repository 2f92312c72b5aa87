#include <QApplication>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstring>

#include "accesscfg_version.h"
#include "controls.h"
#include "link_port.h"
#include "local_address.h"
#include "main_window.h"
#include "udp_link.h"

namespace {

bool hasFlag(int argc, char** argv, const char* flag) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], flag) == 0) return true;
    return false;
}

const char* flagValue(int argc, char** argv, const char* flag) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], flag) == 0) return argv[i + 1];
    return nullptr;
}

// --quit-when-shown: ends the program once the window is on the screen, for start-up timing.
class QuitWhenExposed : public QObject {
  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed())
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (hasFlag(argc, argv, "--version")) {
        std::printf("%s %s\n", accesscfg::kTitle, accesscfg::kVersion);
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(accesscfg::kTitle));
    QApplication::setApplicationVersion(QString::fromUtf8(accesscfg::kVersion));

    accesscfg::UdpLink udp;
    accesscfg::LinkPortFor<accesscfg::UdpLink> link(udp);
    accesscfg::TForm1 form(link, accesscfg::localAddress());
    udp.setWatcher(&form.presenter());  // status line, frame view, and painting while an exchange waits

    QuitWhenExposed quitWhenExposed;
    if (hasFlag(argc, argv, "--quit-when-shown")) {
        form.winId();  // creates the native window, so its events can be watched
        form.windowHandle()->installEventFilter(&quitWhenExposed);
    }
    // --page ts2: another page in front, for the screenshots in docs/.
    if (const char* page = flagValue(argc, argv, "--page")) {
        const auto pageControl = accesscfg::control::pgc1;
        if (auto* pages = form.findChild<QTabWidget*>(
                QString::fromUtf8(pageControl.data(), static_cast<qsizetype>(pageControl.size()))))
            if (auto* wanted = pages->findChild<QWidget*>(QString::fromUtf8(page)))
                pages->setCurrentWidget(wanted);
    }
    form.showMaximized();
    return QApplication::exec();
}
