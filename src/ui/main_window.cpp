#include "main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QWindow>
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "accesscfg_version.h"
#include "commission_dialog.h"
#include "controls.h"
#include "device_list_dialog.h"
#include "frame_view.h"
#include "layout.h"
#include "qt_text.h"
#include "spin_field.h"
#include "typing_filter.h"

namespace accesscfg {

namespace {

QRect rectOf(const Place& p) {
    return {p.left, p.top, p.width, p.height};
}

// The window's face colour behind an edit's text, as the two port fields and the read-only field
// have it.
void useFaceColour(QLineEdit& edit, const QPalette& face) {
    // The edit's own palette is copied and one role changed, so its text and selection colours
    // stay as they were.
    QPalette palette = edit.palette();
    palette.setColor(QPalette::Base, face.color(QPalette::Window));
    edit.setPalette(palette);
}

// A one-line field takes a pasted or dropped text without its line breaks: "192.168.14.3" copied
// with its newline from a terminal stays an address.
void dropLineBreaks(QLineEdit& edit) {
    // textEdited comes from the user's edits and not from setText, so the setText below does not
    // call this handler again, and texts set by the program pass unchanged.
    QObject::connect(&edit, &QLineEdit::textEdited, &edit, [&edit](const QString& text) {
        if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'))) return;
        const int cursor = edit.cursorPosition();
        const int before = static_cast<int>(text.left(cursor).count(QLatin1Char('\n')) +
                                            text.left(cursor).count(QLatin1Char('\r')));
        QString joined = text;
        joined.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        edit.setText(joined);
        edit.setCursorPosition(cursor - before);
    });
}

// Enter and Return press a focused button, as Space does.
class EnterPresses : public QObject {
  public:
    // The button is the filter's parent and deletes it, so the caller need not keep the pointer.
    explicit EnterPresses(QPushButton& button) : QObject(&button) { button.installEventFilter(this); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        // The cast holds because the constructor installs the filter on a QPushButton and nothing
        // else.
        static_cast<QPushButton*>(watched)->click();
        return true;
    }
};

// The size a label of plain text takes, as its size hint says. The hint lays the caption out three
// times over (size hint, minimum size hint, the width tried), which was two fifths of building the
// window; one bounding box of the caption is the same size.
QSize captionSize(const QWidget& label, std::string_view caption) {
    constexpr int kFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextExpandTabs;  // as QLabel measures it
    return label.fontMetrics().boundingRect(QRect(0, 0, 2000, 2000), kFlags, qs(caption)).size();
}

QWidget* makeControl(const ControlRow& row, QWidget* parent, const QPalette& face) {
    switch (row.kind) {
        case ControlKind::Group:
            return new QGroupBox(qs(row.caption), parent);
        case ControlKind::PageControl:
            return new QTabWidget(parent);
        case ControlKind::Page: {
            // Made without a parent because addTab puts it into the tab widget. The cast below
            // needs the row's parent to be a PageControl.
            auto* page = new QWidget;
            static_cast<QTabWidget*>(parent)->addTab(page, qs(row.caption));
            return page;
        }
        case ControlKind::Label:
            return new QLabel(qs(row.caption), parent);
        case ControlKind::Text: {
            auto* edit = new QLineEdit(qs(row.caption), parent);
            // A length of 0 leaves QLineEdit's default limit in place.
            if (row.maxLength > 0) edit->setMaxLength(row.maxLength);
            edit->setReadOnly(row.readOnly);
            if (row.faceColour || row.readOnly) useFaceColour(*edit, face);
            if (row.filter != KeyFilter::None) new TypingFilter(row.filter, *edit);
            dropLineBreaks(*edit);
            return edit;
        }
        case ControlKind::Spin: {
            auto* field = new SpinField(parent);
            // The range has to be set before the value, which setValue pulls into it. With the
            // field's first range of 0 to 0, an initial 5 would be written as 0.
            field->setRange(row.minimum, row.maximum);
            field->setMaxLength(row.maxLength);
            field->setValue(row.initial);
            // The spin field is no QLineEdit itself; the one that holds its text is its child.
            dropLineBreaks(*field->findChild<QLineEdit*>());
            return field;
        }
        case ControlKind::Radio:
            return new QRadioButton(qs(row.caption), parent);
        case ControlKind::Button: {
            auto* button = new QPushButton(qs(row.caption), parent);
            new EnterPresses(*button);
            return button;
        }
        case ControlKind::Status: {
            auto* status = new QLabel(parent);
            status->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
            // Plain text keeps Qt from reading a status with angle brackets as markup.
            status->setTextFormat(Qt::PlainText);
            status->setIndent(4);
            return status;
        }
        case ControlKind::Log: {
            auto* log = new QPlainTextEdit(parent);
            log->setTabChangesFocus(true);  // Tab moves on to "Clear", as in any other field
            log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            return log;
        }
    }
    // Each case above returns, so this is reached just by a kind that has no case.
    throw std::logic_error("unknown control kind");
}

InputKind inputKind(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            return InputKind::Press;
        case QEvent::MouseMove:
        case QEvent::HoverMove:
            return InputKind::Move;
        case QEvent::Wheel:
            return InputKind::Wheel;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
            return InputKind::Key;
        case QEvent::InputMethod:
            return InputKind::Text;
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return InputKind::Touch;
        case QEvent::ContextMenu:
            return InputKind::ContextMenu;
        case QEvent::Drop:
            return InputKind::Drop;
        case QEvent::Close:
            return InputKind::Close;
        default:
            return InputKind::Other;
    }
}

// Drops, during an exchange, what the presenter says to drop; a modal box, should one be open,
// still takes its input.
class InputDiscarder : public QObject {
  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        return dropsWhileWaiting(inputKind(event->type())) && !insideModalBox(watched);
    }

  private:
    static bool insideModalBox(QObject* watched) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return false;
        if (auto* widget = qobject_cast<QWidget*>(watched))
            return modal == widget || modal->isAncestorOf(widget);
        // Input reaches a native window before it reaches a widget. That QWindow is no QWidget, so
        // it is compared by itself; without this the modal box would lose its clicks and keys.
        return static_cast<QObject*>(modal->windowHandle()) == watched;
    }
};

}  // namespace

TForm1::TForm1(LinkPort& link, std::string_view localAddress, std::unique_ptr<BoxPresenter> boxes,
               QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      boxes_(boxes ? std::move(boxes) : std::make_unique<MessageBoxes>()),
      presenter_(*this, link) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromUtf8(kTitle) + QLatin1Char('-') + QString::fromUtf8(kCaptionVersion));
    QFont font(QStringLiteral("Sans Serif"), 8);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);
    build();
    fixSize();
    presenter_.logic().FormCreate(localAddress);
}

// The override cursor belongs to the application and would outlast the window, so each level still
// open is closed here, while the members are still alive.
TForm1::~TForm1() {
    while (busyDepth_ > 0) setBusy(false);
}

void TForm1::build() {
    for (const ControlRow& row : formLayout()) {
        QWidget* parent = row.parent.empty() ? this : control(row.parent);
        QWidget* widget = makeControl(row, parent, palette());
        widget->setObjectName(qs(row.name));
        if (row.kind != ControlKind::Page) {
            if (row.kind == ControlKind::Label && row.place.width == 0) {
                widget->setGeometry(
                    {QPoint(row.place.left, row.place.top), captionSize(*widget, row.caption)});
            } else {
                widget->setGeometry(rectOf(row.place));
            }
        }
        if (row.kind == ControlKind::Button) {
            connect(static_cast<QPushButton*>(widget), &QPushButton::clicked, this, [this, name = row.name] {
                const ButtonAction action = presenter_.click(name);
                if (action == ButtonAction::ShowDeviceList) showDeviceList();
                if (action == ButtonAction::ShowFrames) showFrameView();
                if (action == ButtonAction::ShowCommission) showCommission();
            });
        }
        controls_.emplace(std::string(row.name), widget);
    }
    chainFocus();
}

// Tab follows the presenter's focus chain, which comes from the layout's tab orders.
void TForm1::chainFocus() {
    const std::vector<std::string_view> chain = focusChain();
    for (std::size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(control(chain[i - 1]), control(chain[i]));
}

// Throws for an unknown name rather than returning null, so callers use the result unchecked. The
// map's std::less<> lets it look up a string_view without making a std::string.
QWidget* TForm1::control(std::string_view name) const {
    const auto it = controls_.find(name);
    if (it == controls_.end()) throw std::logic_error("no control named " + std::string(name));
    return it->second;
}

template <class T>
T* TForm1::controlAs(std::string_view name) const {
    T* widget = qobject_cast<T*>(control(name));
    if (!widget) throw std::logic_error("control " + std::string(name) + " is not of the kind asked for");
    return widget;
}

// The window is as large as its laid-out controls need, and no larger or smaller: labels that size
// to their captions depend on the fonts installed, so the size comes from the controls themselves.
// The top band then spans that width.
void TForm1::fixSize() {
    // An empty rectangle adds nothing to a union, so the first control's geometry replaces it.
    QRect needed(0, 0, 0, 0);
    for (const ControlRow& row : formLayout())
        if (row.parent.empty()) needed |= control(row.name)->geometry();
    // The band is widened after the union because its width is the result. right() is the last
    // pixel inside, hence the + 1: a control at left 10, 100 wide, has right() 109 and needs a
    // window 110 wide.
    for (const ControlRow& row : formLayout())
        if (row.alignTop) control(row.name)->resize(needed.right() + 1, row.place.height);
    setFixedSize(needed.right() + 1, needed.bottom() + 1);
}

void TForm1::closeEvent(QCloseEvent* event) {
    presenter_.logic().FormClose();
    event->accept();
}

// ---- Window ---------------------------------------------------------------------------------------

void TForm1::showMessage(std::string_view text) {
    boxes_->message(this, QString::fromUtf8(kTitle), qs(text));
}

bool TForm1::confirm(std::string_view question) {
    return boxes_->confirm(this, QStringLiteral("Confirm"), qs(question));
}

void TForm1::showError(std::string_view text) {
    boxes_->error(this, QString::fromUtf8(kTitle), qs(text));
}

// Gives a spin field's raw text, which may be no number or lie outside the range; spinValue gives
// the number read from it.
std::string TForm1::text(std::string_view field) const {
    QWidget* widget = control(field);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text().toStdString();
    if (auto* spin = qobject_cast<SpinField*>(widget)) return spin->text().toStdString();
    throw std::logic_error("no text field named " + std::string(field));
}

// The text goes in as it is: a spin field does not pull it into its range here, as setSpinValue
// does, and the typing filters see key and input method events alone.
void TForm1::setText(std::string_view field, std::string_view text) {
    QWidget* widget = control(field);
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        edit->setText(qs(text));
    else if (auto* spin = qobject_cast<SpinField*>(widget))
        spin->setText(qs(text));
    else
        throw std::logic_error("no text field named " + std::string(field));
}

std::int64_t TForm1::spinValue(std::string_view field) const {
    return controlAs<SpinField>(field)->value();
}

void TForm1::setSpinValue(std::string_view field, std::int64_t value) {
    controlAs<SpinField>(field)->setValue(value);
}

bool TForm1::isChecked(std::string_view radio) const {
    return controlAs<QRadioButton>(radio)->isChecked();
}

void TForm1::check(std::string_view radio) {
    controlAs<QRadioButton>(radio)->setChecked(true);
}

void TForm1::setEnabled(std::string_view control, bool enabled) {
    // The parameter hides the method of the same name, hence this->.
    this->control(control)->setEnabled(enabled);
}

std::string TForm1::caption(std::string_view button) const {
    return controlAs<QAbstractButton>(button)->text().toStdString();
}

void TForm1::setCaption(std::string_view button, std::string_view caption) {
    controlAs<QAbstractButton>(button)->setText(qs(caption));
}

void TForm1::appendLog(std::string_view line) {
    controlAs<QPlainTextEdit>(control::Memo1)->appendPlainText(qs(line));
}

void TForm1::clearLog() {
    controlAs<QPlainTextEdit>(control::Memo1)->clear();
}

// While an exchange runs, the input that arrives is dropped (InputDiscarder); the link's wait lets
// the window paint through serveWhileWaiting(). Input that came during the decoding is dropped on
// the way out.
void TForm1::setBusy(bool busy) {
    // Calls nest. After true, true, false, false the depth is 1, 2, 1, 0: the cursor is pushed and
    // popped at each level, the filter installed at the first call and removed at the last.
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (busyDepth_++ == 0) {
            inputDiscarder_ = std::make_unique<InputDiscarder>();
            QApplication::instance()->installEventFilter(inputDiscarder_.get());
        }
    } else if (busyDepth_ > 0) {
        QApplication::restoreOverrideCursor();
        if (--busyDepth_ == 0) {
            // Runs with the filter still installed, so clicks and keys that queued up meanwhile
            // are dropped. Were the filter removed first, they would act now.
            QApplication::processEvents();
            inputDiscarder_.reset();
        }
    }
}

void TForm1::serveWhileWaiting() {
    QApplication::processEvents();
}

void TForm1::showStatus(std::string_view text) {
    controlAs<QLabel>(control::StatusLine)->setText(qs(text));
}

void TForm1::focus(std::string_view field) {
    QWidget* widget = control(field);
    widget->setFocus(Qt::OtherFocusReason);
    // With the text selected, the next key typed replaces it.
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) edit->selectAll();
}

QDialog* TForm1::showDeviceList() {
    auto* dialog =
        new DeviceListDialog(*this, std::make_unique<DeviceFinder>(presenter_.deviceSearch()), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (dialog->finder().finished() && !dialog->finder().cancelled())
            lastFound_ = dialog->finder().result();
    });
    dialog->open();
    return dialog;
}

QDialog* TForm1::showCommission() {
    CommissionModel::Options options;
    options.settings.discovery = presenter_.deviceSearch();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    options.defaultFolder = (documents.isEmpty() ? QDir::homePath() : documents).toStdString() + "/accesscfg";
    auto* dialog = new CommissionDialog(*this, presenter_.deviceSearch(), std::move(options), this);
    if (lastFound_) dialog->takeDevices(*lastFound_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

QWidget* TForm1::showFrameView() {
    if (!frameView_) {
        frameView_ = new FrameView(presenter_.frames(), this);
        presenter_.frames().added = [this](const FrameRow& row) { frameView_->addRow(row); };
    }
    frameView_->show();
    frameView_->raise();
    frameView_->activateWindow();
    return frameView_;
}

}  // namespace accesscfg
