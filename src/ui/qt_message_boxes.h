// The program's message boxes as modal Qt message boxes over the window.
#pragma once

#include <QString>

#include "app/message_boxes.h"

class QWidget;

namespace qm::ui {

// The text as a Qt box shows it: CR LF and a lone CR become line breaks.
QString messageBoxText(const std::string& text);

class QtMessageBoxes : public app::MessageBoxes {
public:
    explicit QtMessageBoxes(QWidget* parent) : parent_(parent) {}
    // Modal; Yes/No boxes answer No when closed without a choice.
    app::Answer show(const std::string& text, const std::string& title, app::Buttons buttons, app::Icon icon) override;

private:
    QWidget* parent_;
};

}  // namespace qm::ui
