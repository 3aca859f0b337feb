// The twelve header/footer composers. Each writes one page-setup text of the chosen
// worksheets of an open workbook: in append mode the font code and the slot's text are added
// to the current text, in clear-and-use mode they replace it. A composer reports its own
// failures (under its own name) and always returns normally.
#pragma once

#include <string>

#include "app/error_report.h"
#include "batch/automation.h"
#include "job/job_source.h"

namespace qm::batch {

enum class Mode { Append, ClearAndUse };

// "&" + '"' + font name + '"' + "&" + font size, put directly in front of a slot's text.
std::string fontCode(const std::string& fontName, const std::string& fontSize);

// Whether a header or footer text holds Excel's picture code &G (an "&&" is a printed "&").
bool hasPictureCode(const std::string& text);
// The text without its picture codes.
std::string withoutPictureCode(const std::string& text);

// "AppendHeaderLeft", "ClearAndUseFooterRight", ...
std::string composerName(Mode mode, job::Slot slot);

HfPart slotPart(job::Slot slot);

// The routine behind the twelve. `book` may be null (no workbook was opened): the walk then
// fails, and is reported, where it first needs the workbook.
void compose(Mode mode, job::Slot slot, Workbook* book, job::JobSource& job, app::ErrorReporter& reporter);

void AppendHeaderLeft(Workbook* book, job::JobSource& job, app::ErrorReporter& reporter);
void AppendHeaderCenter(Workbook* book, job::JobSource& job, app::ErrorReporter& reporter);
void AppendHeaderRight(Workbook* book, job::JobSource& job, app::ErrorReporter& reporter);
void ClearAndUseHeaderLeft(Workbook* book, job::JobSource& job, app::ErrorReporter& reporter);
void ClearAndUseHeaderCenter(Workbook* book, job::JobSource& job, app::ErrorReporter& reporter);
void ClearAndUseHeaderRight(Workbook* book, job::JobSource& job, app::ErrorReporter& reporter);
void AppendFooterLeft(Workbook* book, job::JobSource& job, app::ErrorReporter& reporter);
void AppendFooterCenter(Workbook* book, job::JobSource& job, app::ErrorReporter& reporter);
void AppendFooterRight(Workbook* book, job::JobSource& job, app::ErrorReporter& reporter);
void ClearAndUseFooterLeft(Workbook* book, job::JobSource& job, app::ErrorReporter& reporter);
void ClearAndUseFooterCenter(Workbook* book, job::JobSource& job, app::ErrorReporter& reporter);
void ClearAndUseFooterRight(Workbook* book, job::JobSource& job, app::ErrorReporter& reporter);

}  // namespace qm::batch
