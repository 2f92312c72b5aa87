#pragma once

#include <QString>

class QWidget;

namespace accesscfg {

// The window's three modal boxes. The form says what to show; a presenter shows it. Tests put in
// one that records the boxes, so no test ever waits on a modal box.
class BoxPresenter {
  public:
    virtual ~BoxPresenter() = default;
    // One OK button, no icon.
    virtual void message(QWidget* owner, const QString& title, const QString& text) = 0;
    // A question icon, Yes (the default, access key Y) and No (access key N, also Escape and the
    // close button); true only when Yes is pressed.
    virtual bool confirm(QWidget* owner, const QString& title, const QString& text) = 0;
    // An error icon and one OK button.
    virtual void error(QWidget* owner, const QString& title, const QString& text) = 0;
};

// The boxes as the operator sees them, on QMessageBox.
class MessageBoxes final : public BoxPresenter {
  public:
    void message(QWidget* owner, const QString& title, const QString& text) override;
    bool confirm(QWidget* owner, const QString& title, const QString& text) override;
    void error(QWidget* owner, const QString& title, const QString& text) override;
};

}  // namespace accesscfg
