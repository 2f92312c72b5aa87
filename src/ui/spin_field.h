#pragma once

#include <QAbstractSpinBox>
#include <cstdint>

namespace accesscfg {

// An integer field with arrows and a range. Its value is its text read as a decimal integer, or
// the minimum when the text is none, so reading never fails. The text itself is only replaced
// when a value is set, an arrow steps, or the focus leaves with a number outside the range.
class SpinField : public QAbstractSpinBox {
    Q_OBJECT
  public:
    explicit SpinField(QWidget* parent = nullptr);

    void setRange(std::int64_t minimum, std::int64_t maximum);
    std::int64_t minimum() const { return minimum_; }
    std::int64_t maximum() const { return maximum_; }

    std::int64_t value() const;
    // Writes the value pulled into the range.
    void setValue(std::int64_t value);

    // The raw text, as a reply decoder or the operator left it.
    void setText(const QString& text);

    // 0: no limit.
    void setMaxLength(int length);
    int maxLength() const;

    void stepBy(int steps) override;

  protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    std::int64_t minimum_ = 0;
    std::int64_t maximum_ = 0;
};

}  // namespace accesscfg
