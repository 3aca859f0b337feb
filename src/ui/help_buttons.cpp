/*
 * Wires four of the main window's buttons to handlers that show fixed help texts or load the
 * sample job. The constructor finds each button through Form1 and connects its clicked signal.
 * Three handlers go through message, which shows a single box inside an app::Trap step, so a
 * failure is reported under that handler's location. PushButton6_Click loads the sample workbooks
 * into the list and asks a Yes/No question. On Yes it sets each sample text and then each clear
 * option, each as its own numbered trap step.
 */
#include "ui/help_buttons.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>

#include <stdexcept>
#include <string>

#include "app/program_paths.h"
#include "samples/samples.h"
#include "job/code_help.h"
#include "ui/form1.h"

namespace qm::ui {

namespace {

// Throws when the form lacks button n, so a window without button 2, 5, 6 or 7 fails in the
// constructor rather than leaving a click unconnected.
QPushButton* button(Form1& form, int n) {
    QPushButton* found = form.pushButton(n);
    if (!found) throw std::logic_error("The main window has no PushButton" + std::to_string(n) + ".");
    return found;
}

}  // namespace

HelpButtons::HelpButtons(Form1& form, filelist::RowSink& rows, QObject* parent)
    : QObject(parent), form_(form), rows_(rows) {
    connect(button(form, 2), &QPushButton::clicked, this, &HelpButtons::PushButton2_Click);
    connect(button(form, 5), &QPushButton::clicked, this, &HelpButtons::PushButton5_Click);
    connect(button(form, 6), &QPushButton::clicked, this, &HelpButtons::PushButton6_Click);
    connect(button(form, 7), &QPushButton::clicked, this, &HelpButtons::PushButton7_Click);
}

// One step: the box (OK, no icon, the application title).
void HelpButtons::message(const char* location, const std::string& text) {
    // The step number the trap reports if showing the box fails.
    constexpr int kBoxLine = 100;
    app::Trap trap(form_.errorReporter(), location);
    trap.step(kBoxLine,
              [&] { form_.messageBoxes().show(text, app::ApplicationTitle(), app::Buttons::Ok, app::Icon::None); });
}

void HelpButtons::PushButton2_Click() { message(app::location::kContact, job::contactMessage()); }

void HelpButtons::PushButton5_Click() { message(app::location::kCodesHelp, job::kCodesHelp); }

void HelpButtons::PushButton7_Click() { message(app::location::kSheetListHelp, job::kSheetListHelp); }

namespace {

// Steps: 100 the samples into the list, 102 the question (No ends the handler), 104 to 114 the
// texts Text1..Text6, 116 to 126 the clear-and-use options.
constexpr int kSamplesLine = 100;
constexpr int kQuestionLine = 102;
constexpr int kFirstSampleLine = 104;

}  // namespace

void HelpButtons::PushButton6_Click() {
    app::Trap trap(form_.errorReporter(), app::location::kSamples);
    // The sample files reach the list view through rows_; the folder offer opens the folder as a
    // local file URL.
    trap.step(kSamplesLine, [&] {
        samples::LoadSampleFiles(*form_.listView(), rows_,
                                 samples::SampleLoading{
                                     .store = form_.settingsStore(),
                                     .programFolder = form_.programFolder(),
                                     .boxes = form_.messageBoxes(),
                                     .title = app::ApplicationTitle(),
                                     .openFolder =
                                         [this](const std::string& folder) {
                                             form_.openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
                                         },
                                     .yield = [] { QCoreApplication::processEvents(); },
                                 });
    });
    // True only when the answer is No; a Yes goes on to fill the texts.
    const bool declined = trap.test(kQuestionLine, [&] {
        return form_.messageBoxes().show(job::kSampleTextsQuestion, app::ApplicationTitle(), app::Buttons::YesNo,
                                         app::Icon::None) == app::Answer::No;
    });
    if (declined) return;

    // Step numbers start at 104 and rise by 2 per sample, so the first sample text is step 104 and
    // the second is 106.
    int line = kFirstSampleLine;
    for (const job::SampleText& sample : job::kSampleTexts) {
        trap.step(line, [&] {
            form_.textBox(job::slotInfo(sample.slot).textBox)->setPlainText(QString::fromUtf8(sample.text));
        });
        line += 2;
    }
    // The option loop keeps counting from where the text loop stopped, so its steps follow the
    // texts' (116 onward after six texts). Every text is set before any clear option.
    for (const job::SampleText& sample : job::kSampleTexts) {
        trap.step(line, [&] { form_.setOptionValue(job::slotInfo(sample.slot).clearNumber, true); });
        line += 2;
    }
}

}  // namespace qm::ui
