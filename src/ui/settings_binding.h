// Keeps the settings store in step with the main window: every change of a font box, an
// append/clear option pair, a text box or the selected page is written at once under its key
// (the save-on-change handlers), and the stored values are put back into the controls at
// start-up (the restore). The slots' pictures, chosen from the Options menu, are kept the same
// way: written when chosen or removed, and shown again on their pages by the restore.
#pragma once

#include <QObject>

#include <functional>
#include <string>

#include "app/error_report.h"
#include "settings/settings_restore.h"
#include "app/settings_store.h"
#include "job/job_schema.h"

class QPlainTextEdit;

namespace qm::ui {

class Form1;

class SettingsBinding : public QObject, public app::SettingsControls {
    Q_OBJECT
public:
    // Connects the handlers to the window's controls; they stay connected while both live.
    SettingsBinding(Form1& form, app::SettingsStore& store, QObject* parent = nullptr);

    // The restore, with the window's controls (see app::restoreSettings), and then the menu's
    // Every Page item from its key and each page's picture from its slot's key, on the line after
    // the restore's last (an odd number, between the restore's lines and the caller's next). The
    // handlers stay connected, so each control
    // set writes its value back, as a user's edit would.
    void restore(const std::function<std::string()>& desktopFolder, app::Trap& trap, int firstLine = 100);

    // app::SettingsControls on the window. A font box that takes no typed text only shows a
    // name of its list; any other name is refused (std::runtime_error). A page number the
    // tab control does not have is refused too.
    void setComboText(int combo, const std::string& text) override;
    void setOptionValue(int option, bool value) override;
    void setText(int box, const std::string& text) override;
    void setSelectedTab(int index) override;

    // The text of a slot text box as stored: paragraph ends as line feeds, every other
    // character as it is.
    static std::string plainText(const QPlainTextEdit* box);

    // Keeps `path` as the slot's picture ("": none) and shows it on the slot's page. Unlike the
    // save-on-change handlers it lets a failed write through (the page then shows what it
    // showed): the user's choice is not to be dropped unnoticed.
    void setPicture(job::Slot slot, const std::string& path);

private:
    void connectCombos();
    void connectOptions();
    void connectTexts();
    void connectMenu();
    void write(const std::string& key, const std::string& value);

    Form1& form_;
    app::SettingsStore& store_;
};

}  // namespace qm::ui
