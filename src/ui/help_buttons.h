// The buttons that explain how to fill in a job and offer a ready-made one: "Additional Help"
// (PushButton2), "Help - Show Shortcut List" (PushButton5), "Load Sample/Example Files"
// (PushButton6) and "?" beside the sheet list (PushButton7). Each handler reports its own
// failures and goes on with its next step.
#pragma once

#include <QObject>

namespace qm::filelist {
class RowSink;
}

namespace qm::ui {

class Form1;

class HelpButtons : public QObject {
    Q_OBJECT
public:
    // Connects the four buttons while both live; `rows` appends to the window's file list.
    HelpButtons(Form1& form, filelist::RowSink& rows, QObject* parent = nullptr);

public slots:
    // The contact message with the maker's contact page.
    void PushButton2_Click();
    // The header/footer codes and an example.
    void PushButton5_Click();
    // The sample workbooks into the list (with the offer to open their folder), then the
    // question whether the six texts should take the sample job.
    void PushButton6_Click();
    // How the sheet list is written.
    void PushButton7_Click();

private:
    void message(const char* location, const std::string& text);

    Form1& form_;
    filelist::RowSink& rows_;
};

}  // namespace qm::ui
