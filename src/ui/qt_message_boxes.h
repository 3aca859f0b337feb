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
    // Room a window manager's title bar takes besides the title: the icon, the buttons and
    // the padding around them. A box is at least as wide as its title and this room.
    static constexpr int kTitleBarRoom = 160;

    explicit QtMessageBoxes(QWidget* parent) : parent_(parent) {}
    // Modal; Yes/No boxes answer No when closed without a choice. A box with a short text is
    // made wide enough for its title, which the title bar would cut otherwise.
    app::Answer show(const std::string& text, const std::string& title, app::Buttons buttons, app::Icon icon) override;

private:
    QWidget* parent_;
};

}  // namespace qm::ui
