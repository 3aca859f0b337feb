/*
 * Builds an error report's text pieces: a sentence folded onto one line, the report body, and a
 * procedure's location prefix.
 */
#include "app/error_report.h"

#include "app/maker.h"

namespace qm::app {

std::string onOneLine(const std::string& sentence) {
    std::string line;
    for (const char c : sentence) {
        if (c == '\r' || c == '\n') {
            // A CR LF pair or any run of breaks gives one space; a break at the start, or one
            // after a space, adds nothing.
            if (!line.empty() && line.back() != ' ') line += ' ';
        } else {
            line += c;
        }
    }
    return line;
}

std::string errorReportText(const std::string& description, const std::string& location, int line) {
    return description + "\r\n" + location + "at line " + std::to_string(line) + "\r\r" +
           "Please email screenshot of this message to " + maker::kSupportEmail;
}

std::string locationText(const std::string& module, const std::string& procedure) {
    return "in Tessaline2021/08/31." + module + "." + procedure + " ";
}

}  // namespace qm::app
