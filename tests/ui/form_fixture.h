#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_link.h"
#include "main_window.h"
#include "message_boxes.h"

namespace accesscfg::testing {

// One QApplication for the whole test program, made before the first test and gone before exit.
class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "ui_test";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

  private:
    std::unique_ptr<QApplication> app_;
};
inline ::testing::Environment* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Boxes are recorded instead of shown; "Sure?" is answered from a script (No when it runs out).
struct ShownBox {
    enum Kind { Message, Confirm, Error } kind;
    QString title;
    QString text;
};

class RecordingBoxes : public BoxPresenter {
  public:
    void message(QWidget*, const QString& title, const QString& text) override {
        shown.push_back({ShownBox::Message, title, text});
    }
    bool confirm(QWidget*, const QString& title, const QString& text) override {
        shown.push_back({ShownBox::Confirm, title, text});
        if (answers.empty()) return false;
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    void error(QWidget*, const QString& title, const QString& text) override {
        shown.push_back({ShownBox::Error, title, text});
    }

    std::vector<ShownBox> shown;
    std::deque<bool> answers;
};

inline constexpr const char* kInjectedAddress = "10.20.30.40";

// A window on the fake link: nothing a test does here reaches a network.
class FormTest : public ::testing::Test {
  protected:
    FormTest() {
        auto recording = std::make_unique<RecordingBoxes>();
        boxes = recording.get();
        form = std::make_unique<TForm1>(link, kInjectedAddress, std::move(recording));
    }

    template <class T = QWidget>
    T* find(const QString& name) const {
        T* widget = form->findChild<T*>(name);
        if (!widget) throw std::runtime_error("no control " + name.toStdString());
        return widget;
    }

    // Shows the window and makes it the active one, so that focus moves as it does for the operator.
    void showActive() {
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 2000));
    }

    // Gives the field the focus, then moves the focus on to another control.
    void focusThenLeave(QWidget* field, QWidget* next) {
        field->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 2000));
        next->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !field->hasFocus(); }, 2000));
    }

    FakeLink link;
    RecordingBoxes* boxes = nullptr;
    std::unique_ptr<TForm1> form;
};

}  // namespace accesscfg::testing
