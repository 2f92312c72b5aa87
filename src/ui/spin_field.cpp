#include "spin_field.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <algorithm>

#include "field_conversions.h"
#include "key_filters.h"
#include "typing_filter.h"

namespace accesscfg {

namespace {
constexpr int kNoLimit = 32767;  // QLineEdit's own default

std::uint8_t decimalSeparator() {
    const QString separator = QLocale().decimalPoint();
    const auto code = separator.size() == 1 ? filterCode(separator.front()) : std::nullopt;
    // A separator of several characters, or one above 0xFF, falls back to the dot.
    return code.value_or('.');
}
}  // namespace

SpinField::SpinField(QWidget* parent) : QAbstractSpinBox(parent) {
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setAccelerated(false);
}

void SpinField::setRange(std::int64_t minimum, std::int64_t maximum) {
    minimum_ = minimum;
    // Keeps the maximum from lying below the minimum, which std::clamp does not allow: 5 and 3
    // become 5 to 5.
    maximum_ = std::max(minimum, maximum);
    update();
}

std::int64_t SpinField::value() const {
    return spinTextValue(lineEdit()->text().toStdString(), minimum_);
}

void SpinField::setValue(std::int64_t value) {
    setText(QString::number(std::clamp(value, minimum_, maximum_)));
}

void SpinField::setText(const QString& text) {
    lineEdit()->setText(text);
    update();  // the arrows' enabled state follows the value
}

void SpinField::setMaxLength(int length) {
    lineEdit()->setMaxLength(length > 0 ? length : kNoLimit);
}

int SpinField::maxLength() const {
    const int length = lineEdit()->maxLength();
    return length == kNoLimit ? 0 : length;
}

void SpinField::stepBy(int steps) {
    // With a range of 0 to 10, three steps up from 9 give 12, written as 10. A text that is no
    // number steps from the minimum.
    setValue(value() + steps);
    selectAll();
}

QAbstractSpinBox::StepEnabled SpinField::stepEnabled() const {
    if (isReadOnly() || !isEnabled()) return StepNone;
    const std::int64_t v = value();
    StepEnabled enabled = StepNone;
    if (v < maximum_) enabled |= StepUpEnabled;
    if (v > minimum_) enabled |= StepDownEnabled;
    return enabled;
}

void SpinField::keyPressEvent(QKeyEvent* event) {
    const QString typed = typedText(*event);
    const std::uint8_t separator = decimalSeparator();
    // Keys that type nothing give an empty text, skip this loop and reach the base class.
    for (const QChar c : typed) {
        const auto code = filterCode(c);
        if (!code || !spinFieldAccepts(*code, separator)) {
            QApplication::beep();
            event->accept();
            return;
        }
    }
    QAbstractSpinBox::keyPressEvent(event);
}

// Only a number outside the range is replaced; a text that is no number stays as it is.
void SpinField::focusOutEvent(QFocusEvent* event) {
    const std::int64_t v = value();
    // In a range of 1 to 99, "150" becomes 99. An empty text reads as 1, which is inside, so it
    // stays empty.
    if (std::clamp(v, minimum_, maximum_) != v) setValue(v);
    QAbstractSpinBox::focusOutEvent(event);
}

}  // namespace accesscfg
