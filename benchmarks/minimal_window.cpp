// accesscfg-bench-window: the start-up baseline in ./bench, the smallest Qt Widgets program shaped
// like the tool's window (tabs, a few fields and buttons, a log), shown maximised. With
// --quit-when-shown it ends as soon as its window is exposed, like the tool.

#include <QApplication>
#include <QEvent>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <cstring>

namespace {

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
    QApplication app(argc, argv);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* pages = new QTabWidget;
    for (const char* title : {"First", "Second", "Third"}) {
        auto* page = new QWidget;
        auto* form = new QFormLayout(page);
        form->addRow("Address", new QLineEdit("192.168.14.3"));
        form->addRow("Port", new QLineEdit("8602"));
        form->addRow("Value", new QSpinBox);
        form->addRow(new QRadioButton("Choice"));
        form->addRow(new QPushButton("Read"));
        pages->addTab(page, title);
    }
    layout->addWidget(pages);
    layout->addWidget(new QPlainTextEdit);

    QuitWhenExposed quitWhenExposed;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quit-when-shown") == 0) {
            window.winId();  // creates the native window, so its events can be watched
            window.windowHandle()->installEventFilter(&quitWhenExposed);
        }
    }
    window.showMaximized();
    return QApplication::exec();
}
