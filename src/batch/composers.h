// The twelve header/footer composers. Each writes one page-setup text of the chosen
// worksheets of an open workbook: in append mode the font code and the slot's text are added
// to the current text, in clear-and-use mode they replace it. A composer reports its own
// failures (under its own name) and always returns normally.
#pragma once

#include <string>

#include "app/error_report.h"
#include "batch/automation.h"
#include "job/job_source.h"
#include "platform/result.h"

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

// Whether the job's sheet selection chooses a worksheet of the book by name: a job that names
// no worksheets chooses by position alone and always passes. Otherwise the names and the listed
// positions together must choose at least one of its worksheets; the fault's sentence names the
// names it does not have, and the run does not save such a workbook.
Status choosesAWorksheet(xl::Workbook& book, job::JobSource& job);

// The routine behind the twelve. `book` may be null (no workbook was opened): the walk then
// fails, and is reported, where it first needs the workbook.
void compose(Mode mode, job::Slot slot, xl::Workbook* book, job::JobSource& job, app::ErrorReporter& reporter);

void AppendHeaderLeft(xl::Workbook* book, job::JobSource& job, app::ErrorReporter& reporter);
void AppendHeaderCenter(xl::Workbook* book, job::JobSource& job, app::ErrorReporter& reporter);
void AppendHeaderRight(xl::Workbook* book, job::JobSource& job, app::ErrorReporter& reporter);
void ClearAndUseHeaderLeft(xl::Workbook* book, job::JobSource& job, app::ErrorReporter& reporter);
void ClearAndUseHeaderCenter(xl::Workbook* book, job::JobSource& job, app::ErrorReporter& reporter);
void ClearAndUseHeaderRight(xl::Workbook* book, job::JobSource& job, app::ErrorReporter& reporter);
void AppendFooterLeft(xl::Workbook* book, job::JobSource& job, app::ErrorReporter& reporter);
void AppendFooterCenter(xl::Workbook* book, job::JobSource& job, app::ErrorReporter& reporter);
void AppendFooterRight(xl::Workbook* book, job::JobSource& job, app::ErrorReporter& reporter);
void ClearAndUseFooterLeft(xl::Workbook* book, job::JobSource& job, app::ErrorReporter& reporter);
void ClearAndUseFooterCenter(xl::Workbook* book, job::JobSource& job, app::ErrorReporter& reporter);
void ClearAndUseFooterRight(xl::Workbook* book, job::JobSource& job, app::ErrorReporter& reporter);

}  // namespace qm::batch
