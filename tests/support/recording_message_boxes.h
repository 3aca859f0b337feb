// Message boxes that keep every box shown and answer questions from a script, for tests.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/message_boxes.h"

namespace qm::test {

struct ShownBox {
    std::string text;
    std::string title;
    app::Buttons buttons = app::Buttons::Ok;
    app::Icon icon = app::Icon::None;
    bool operator==(const ShownBox&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const ShownBox& b) {
    return os << "{\"" << b.text << "\", \"" << b.title << "\", " << (b.buttons == app::Buttons::Ok ? "Ok" : "YesNo")
              << ", " << (b.icon == app::Icon::None ? "None" : "Exclamation") << "}";
}

// A message box with an OK button, no icon and the given title.
inline ShownBox okBox(const std::string& text, const std::string& title) {
    return {text, title, app::Buttons::Ok, app::Icon::None};
}

class RecordingMessageBoxes : public app::MessageBoxes {
public:
    std::vector<ShownBox> shown;
    // Answers for Yes/No boxes, taken in order; a question without one is answered No.
    std::deque<app::Answer> answers;
    // Runs while the box is open, before it is answered.
    std::function<void(const ShownBox&)> onShow;

    app::Answer show(const std::string& text, const std::string& title, app::Buttons buttons, app::Icon icon) override {
        shown.push_back({text, title, buttons, icon});
        if (onShow) onShow(shown.back());
        if (buttons == app::Buttons::Ok) return app::Answer::Ok;
        if (answers.empty()) return app::Answer::No;
        const app::Answer answer = answers.front();
        answers.pop_front();
        return answer;
    }

    // The line of an error report box from `location` ("in ...PushButton4_Click "), or
    // nothing when the box is no such report.
    static std::optional<int> reportLine(const ShownBox& box, const std::string& location) {
        if (box.title != app::kErrorReportTitle || box.icon != app::Icon::Exclamation) return std::nullopt;
        const std::string marker = "\r\n" + location + "at line ";
        const std::size_t at = box.text.find(marker);
        if (at == std::string::npos) return std::nullopt;
        const std::size_t from = at + marker.size();
        const std::size_t end = box.text.find("\r\r", from);
        if (end == std::string::npos) return std::nullopt;
        return std::stoi(box.text.substr(from, end - from));
    }
};

}  // namespace qm::test
