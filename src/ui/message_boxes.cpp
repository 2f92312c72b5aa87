/*
 * Builds each box as a local and runs it with exec(), so a call returns once the operator has
 * answered and the box is gone by then.
 */
#include "message_boxes.h"

#include <QMessageBox>
#include <QPushButton>

namespace accesscfg {

namespace {
void showOk(QWidget* owner, QMessageBox::Icon icon, const QString& title, const QString& text) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, owner);
    // Without this Qt guesses the format, and a text that looks like HTML would be shown as
    // markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
}  // namespace

void MessageBoxes::message(QWidget* owner, const QString& title, const QString& text) {
    showOk(owner, QMessageBox::NoIcon, title, text);
}

void MessageBoxes::error(QWidget* owner, const QString& title, const QString& text) {
    showOk(owner, QMessageBox::Critical, title, text);
}

bool MessageBoxes::confirm(QWidget* owner, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, owner);
    box.setTextFormat(Qt::PlainText);
    QPushButton* yes = box.addButton(QMessageBox::tr("&Yes"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QMessageBox::tr("&No"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    box.exec();
    // Escape and the close button count as a click on No, so both give false.
    return box.clickedButton() == yes;
}

}  // namespace accesscfg
