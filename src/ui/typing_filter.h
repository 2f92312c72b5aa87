#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>

#include "key_filters.h"

class QKeyEvent;
class QLineEdit;

namespace accesscfg {

// The characters a key press types into a field; empty for keys that edit or move (arrows,
// Delete, Tab, Ctrl+V and the other shortcuts), which reach the field untouched. Backspace types
// code 8, Enter 13 and Escape 27, as the filters expect.
QString typedText(const QKeyEvent& key);

// The code a filter judges: the character's 8-bit code, or nothing for characters beyond it
// (letters of other scripts), which no filter takes.
std::optional<std::uint8_t> filterCode(QChar c);

// Applies one key filter to what is typed into a line edit. Text set by the program or pasted
// does not pass through it; the line edit's maximum length limits both.
class TypingFilter : public QObject {
    Q_OBJECT
  public:
    TypingFilter(KeyFilter filter, QLineEdit& edit);
    KeyFilter filter() const { return filter_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool acceptsAll(const QString& typed) const;
    KeyFilter filter_;
};

}  // namespace accesscfg
