/*
 * Works out which characters a key event would type and swallows the event when the filter refuses
 * one of them. Keys that just edit or move yield an empty text, which passes.
 */
#include "typing_filter.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace accesscfg {

QString typedText(const QKeyEvent& key) {
    switch (key.key()) {
        case Qt::Key_Backspace:
            return QString(QChar(kBackspace));
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return QStringLiteral("\r");
        case Qt::Key_Escape:
            return QString(QChar(27));
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Delete:
            return {};
        default:
            break;
    }
    // Ctrl and Meta combinations are commands rather than typing, so the copy and paste keys get
    // through.
    if (key.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return {};
    const QString text = key.text();
    // Some platforms give Delete and cursor keys a text of their own; they still only edit.
    if (text.size() == 1 && text.front().unicode() == 0x7F) return {};
    return text;
}

std::optional<std::uint8_t> filterCode(QChar c) {
    // Without this check the cast would keep the low byte, and U+0141 would pass as 0x41, the
    // letter A.
    if (c.unicode() > 0xFF) return std::nullopt;
    return static_cast<std::uint8_t>(c.unicode());
}

TypingFilter::TypingFilter(KeyFilter filter, QLineEdit& edit) : QObject(&edit), filter_(filter) {
    edit.installEventFilter(this);
}

bool TypingFilter::acceptsAll(const QString& typed) const {
    // One refused character refuses the whole text.
    for (const QChar c : typed) {
        const auto code = filterCode(c);
        if (!code || !accepts(filter_, *code)) return false;
    }
    return true;
}

// Returning true swallows the event: the field never sees the character.
bool TypingFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) return !acceptsAll(typedText(*static_cast<QKeyEvent*>(event)));
    // Just the committed text is checked; while a character is still being composed it is empty
    // and passes.
    if (event->type() == QEvent::InputMethod)
        return !acceptsAll(static_cast<QInputMethodEvent*>(event)->commitString());
    return QObject::eventFilter(watched, event);
}

}  // namespace accesscfg
