#include "ui/settings_binding.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>

#include <stdexcept>

#include "job/job_schema.h"
#include "job/setting_value.h"
#include "ui/form1.h"
#include "ui/window_job.h"

namespace qm::ui {

namespace {

std::string designName(const char* kind, int n) { return kind + std::to_string(n); }

template <class Control>
Control* require(Control* control, const char* kind, int n) {
    if (!control) throw std::logic_error("The main window has no " + designName(kind, n) + ".");
    return control;
}

// A font box as the user sees it: "the Left Header's font style box".
std::string fontBoxName(int combo) {
    for (const job::SlotInfo& slot : job::kSlotTable) {
        if (slot.fontNameCombo == combo) return std::string("the ") + slot.caption + "'s font style box";
        if (slot.fontSizeCombo == combo) return std::string("the ") + slot.caption + "'s font size box";
    }
    return designName("Combo", combo);
}

}  // namespace

SettingsBinding::SettingsBinding(Form1& form, app::SettingsStore& store, QObject* parent)
    : QObject(parent), form_(form), store_(store) {
    connectCombos();
    connectOptions();
    connectTexts();
    connectMenu();
    // The selected page, as its 0-based index.
    connect(form_.tabControl(), &QTabWidget::currentChanged, this,
            [this](int index) { write(job::kTabKey, std::to_string(index)); });
}

void SettingsBinding::write(const std::string& key, const std::string& value) {
    // A write that fails is not reported: the next change writes again.
    try {
        store_.write(key, value);
    } catch (...) {
    }
}

// Typing into a box and picking from its list both write the box's text (not its index).
void SettingsBinding::connectCombos() {
    for (const auto* table : {&job::kFontNameKeys, &job::kFontSizeKeys}) {
        for (const job::ComboKey& entry : *table) {
            QComboBox* box = require(form_.combo(entry.combo), "Combo", entry.combo);
            const std::string key = entry.key;
            const auto save = [this, box, key] { write(key, box->currentText().toStdString()); };
            connect(box, &QComboBox::currentTextChanged, this, save);
            connect(box, &QComboBox::activated, this, save);
        }
    }
}

// Both options of a pair write the pair: the append option's state, then the clear one's.
// An option that becomes selected clears its partner first, so the pair is written once it
// has settled; an option that is merely cleared writes nothing.
void SettingsBinding::connectOptions() {
    for (const job::SlotInfo& info : job::kSlotTable) {
        const auto save = [this, &info](bool selected) {
            if (!selected) return;
            write(info.appendOption, job::booleanText(form_.optionValue(info.appendNumber)));
            write(info.clearOption, job::booleanText(form_.optionValue(info.clearNumber)));
        };
        for (const int n : {info.appendNumber, info.clearNumber})
            connect(require(form_.option(n), "Option", n), &QRadioButton::toggled, this, save);
    }
}

// Every change of a text box writes it, so a typed word is written once per keystroke.
void SettingsBinding::connectTexts() {
    for (const job::SlotInfo& info : job::kSlotTable) {
        QPlainTextEdit* box = require(form_.textBox(info.textBox), "Text", info.textBox);
        const std::string key = info.textControl;
        connect(box, &QPlainTextEdit::textChanged, this, [this, box, key] { write(key, plainText(box)); });
    }
    for (const int n : {job::kSheetListBox, job::kOutputFolderBox}) {
        QLineEdit* box = require(form_.lineBox(n), "Text", n);
        connect(box, &QLineEdit::textChanged, this,
                [this, n](const QString& text) { write(job::textKey(n), text.toStdString()); });
    }
}

// The menu's Every Page item writes its state whenever it changes.
void SettingsBinding::connectMenu() {
    QAction* item = form_.everyPageItem();
    if (!item) throw std::logic_error("The main window has no Every Page item in its Options menu.");
    connect(item, &QAction::toggled, this,
            [this](bool checked) { write(job::kEveryPageKey, job::booleanText(checked)); });
}

std::string SettingsBinding::plainText(const QPlainTextEdit* box) { return WindowJob::plainText(box); }

void SettingsBinding::restore(const std::function<std::string()>& desktopFolder, app::Trap& trap, int firstLine) {
    app::restoreSettings(store_, *this, desktopFolder, trap, firstLine);
    const int extraLine = firstLine + 2 * app::kRestoreLines - 1;
    trap.step(extraLine, [&] {
        form_.everyPageItem()->setChecked(
            job::settingToBool(job::kEveryPageKey, store_.read(job::kEveryPageKey, job::kDefaultEveryPage)));
    });
    // Only the name is shown: whether the file can still be read is the run's to report, for the
    // workbooks it would have gone into.
    for (const job::PictureKeys& keys : job::kPictureKeys)
        trap.step(extraLine, [&] {
            form_.showPicture(keys.slot, QString::fromStdString(store_.read(keys.pathKey, job::kDefaultPicture)));
        });
}

void SettingsBinding::setPicture(job::Slot slot, const std::string& path) {
    store_.write(job::pictureKeys(slot).pathKey, path);
    form_.showPicture(slot, QString::fromStdString(path));
}

void SettingsBinding::setComboText(int combo, const std::string& text) {
    QComboBox* box = require(form_.combo(combo), "Combo", combo);
    const QString value = QString::fromStdString(text);
    if (box->isEditable()) {
        box->setEditText(value);
        return;
    }
    const int index = box->findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) throw std::runtime_error("\"" + text + "\" is not in the list of " + fontBoxName(combo) + ".");
    box->setCurrentIndex(index);
}

void SettingsBinding::setOptionValue(int option, bool value) {
    require(form_.option(option), "Option", option);
    form_.setOptionValue(option, value);
}

void SettingsBinding::setText(int box, const std::string& text) {
    QString value = QString::fromStdString(text);
    if (box != job::kSheetListBox && box != job::kOutputFolderBox) {
        // A text box has paragraphs: CR LF and a lone CR end one, as a line feed does.
        value.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        value.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        require(form_.textBox(box), "Text", box)->setPlainText(value);
        return;
    }
    require(form_.lineBox(box), "Text", box)->setText(value);
}

void SettingsBinding::setSelectedTab(int index) {
    QTabWidget* tabs = form_.tabControl();
    if (index < 0 || index >= tabs->count())
        throw std::runtime_error("The header and footer tabs have no page " + std::to_string(index) +
                                 "; their pages are numbered 0 to " + std::to_string(tabs->count() - 1) + ".");
    tabs->setCurrentIndex(index);
}

}  // namespace qm::ui
