// An error reporter that keeps every report, for tests.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "app/error_report.h"

namespace qm::test {

// One report as the reporter received it; the defaulted == compares all three fields, so a test
// can check a whole report at once.
struct Report {
    std::string description;
    std::string location;
    int line = 0;
    bool operator==(const Report&) const = default;
};

// Prints a Report so that a failed comparison shows its fields.
inline std::ostream& operator<<(std::ostream& os, const Report& r) {
    return os << "{\"" << r.description << "\", \"" << r.location << "\", " << r.line << "}";
}

class RecordingReporter : public app::ErrorReporter {
public:
    void showErrorReport(const std::string& description, const std::string& location, int line) override {
        reports.push_back({description, location, line});
    }
    // Every report in the order it arrived; nothing else clears it.
    std::vector<Report> reports;
};

}  // namespace qm::test
