// Errors of the workbook engine: every failure is a value with one sentence a user can read,
// naming the file (and the part, where one is at fault) and what is wrong with it.
#pragma once

#include <stdexcept>
#include <string>

namespace qm::wb {

enum class ErrorKind {
    Missing,            // the file does not exist or cannot be read
    NotAWorkbook,       // not a spreadsheet at all
    UnsupportedFormat,  // a spreadsheet format not stamped (.ods, Excel 2.x to 4.0)
    Encrypted,          // password-protected, and no password was given
    WrongPassword,      // password-protected, and none of the passwords given opens it
    Damaged,            // broken zip, CRC mismatch, missing part
    MalformedXml,       // a part that is not well-formed XML, or not what it must be
    NoSuchWorksheet,    // a worksheet position outside 1..count
    TextTooLong,        // a header or footer over Excel's 255-character limit
    NotInCodePage,      // a header or footer character an Excel 5.0/95 workbook's code page lacks
    WriteFailed,        // the output could not be written
    Cancelled,          // a save stopped by its cancel hook
};

class Error : public std::runtime_error {
public:
    Error(ErrorKind kind, const std::string& sentence) : std::runtime_error(sentence), kind_(kind) {}
    ErrorKind kind() const noexcept { return kind_; }

private:
    ErrorKind kind_;
};

// A fault found by one of the engine's inner readers (a worksheet part's scanner, a record
// stream's reader, a picture's header), which knows neither the file nor the part: what() says
// what is wrong, as a clause ("it is cut short before its size"), and the kind what it means.
// The caller that knows the file throws the Error that names it; a PartFault never leaves the
// engine.
class PartFault : public std::runtime_error {
public:
    PartFault(ErrorKind kind, const std::string& fault) : std::runtime_error(fault), kind_(kind) {}
    ErrorKind kind() const noexcept { return kind_; }

private:
    ErrorKind kind_;
};

}  // namespace qm::wb
