// Every real-world workbook of the shared corpus, in each format the engine stamps, stamped
// through the six composers and saved, twice: only the stamped headers and footers may change,
// the sections must hold what the composers' rule gives, over-long headers must be refused and
// reported, and the worksheets of a package must still validate. The files the engine cannot
// read must say why. A header picture in every package's worksheets changes only the drawing
// parts.

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>

#include "app/error_report.h"
#include "batch/automation.h"
#include "batch/composers.h"
#include "corpus/corpus_support.h"
#include "corpus/stamp_check.h"
#include "corpus/stamped_copy.h"
#include "fixtures/temp_dir.h"
#include "fixtures/tiny_png.h"
#include "fixtures/zip_reader.h"
#include "support/fake_job.h"
#include "support/recording_reporter.h"
#include "workbook/error.h"
#include "workbook/ooxml/sheet_scanner.h"
#include "workbook/workbook.h"

namespace qm::test::corpus {
namespace {

namespace fs = std::filesystem;
using wb::HfPart;

wb::SheetLayout scan(const std::string& part) {
    wb::SheetScanner scanner;
    scanner.feed(part);
    return scanner.finish();
}

struct Validation {
    std::string workbook;
    std::vector<std::string> parts;
    std::string name;
};

// Runs the schema validator once over all outputs, and names each part that did not pass.
void expectValid(const std::vector<Validation>& outputs, const fs::path& scratch) {
    if (outputs.empty()) return;
    std::string command =
        shellQuote((fs::path(QM_SHARED_DIR) / "ooxml-schemas" / "validate-sheet.sh").string()) + " --errors 3";
    for (const auto& o : outputs) command += " " + shellQuote(o.workbook);
    const CommandResult r = runCommand(command, scratch);

    std::map<std::string, std::string> verdicts;  // "workbook:part" -> "OK", or the FAIL block
    std::string* open = nullptr;
    std::stringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("    ") && open) {
            *open += "\n" + line;
            continue;
        }
        open = nullptr;
        const auto space = line.find(' ');
        if (space == std::string::npos) continue;
        const std::string status = line.substr(0, space);
        if (status != "OK" && status != "FAIL") continue;
        const std::string where = line.substr(line.find_first_not_of(' ', space));
        verdicts[where] = status == "OK" ? "OK" : line;
        if (status == "FAIL") open = &verdicts[where];
    }
    for (const auto& o : outputs) {
        SCOPED_TRACE(o.name);
        for (const auto& part : o.parts) {
            const auto it = verdicts.find(o.workbook + ":" + part);
            if (it == verdicts.end())
                ADD_FAILURE() << "the validator did not check " << part << "\n" << r.out.substr(0, 2000);
            else
                EXPECT_TRUE(it->second == "OK") << it->second;
        }
    }
}

// One format of the corpus: its workbooks, those it may refuse to open, and how a stamped copy is
// held against its source.
struct Format {
    const char* name;
    std::vector<CorpusFile> (*workbooks)();
    // Whether the file may be refused at open: the refused files have their own tests below.
    bool (*mayRefuse)(const CorpusFile&);
    // Returns the worksheet parts to validate against the schema (a package's only).
    std::vector<std::string> (*expectOnlyHeadersChanged)(const std::string& source, const std::string& copy,
                                                         const Snapshot& before, const Expected& expected);
    std::size_t fewest;  // the corpus holds at least this many
};

std::vector<CorpusFile> byPath(const std::vector<fs::path>& paths) {
    std::vector<CorpusFile> out;
    for (const fs::path& path : paths) out.push_back({fs::relative(path, corpusDir()).generic_string(), path});
    return out;
}

const Format kFormats[] = {
    {"xlsx", corpusWorkbooks, [](const CorpusFile& f) { return isUnreadable(f.name); },
     expectPackageChangedOnlyInHeaders, 1},
    // The list leaves out the binary workbooks the engine refuses.
    {"xlsb", [] { return byPath(binaryWorkbooks()); }, [](const CorpusFile&) { return false; },
     [](const std::string& source, const std::string& copy, const Snapshot&, const Expected&) {
         expectBinaryChangedOnlyInHeaders(source, copy);
         return std::vector<std::string>();
     },
     50},
    // Excel 5.0/95 workbooks keep their texts in a code page: they have a job of their own (below).
    {"xls",
     [] {
         std::vector<CorpusFile> files = byPath(legacyWorkbooks());
         std::erase_if(files, [](const CorpusFile& f) { return holdsBiff5(f.path); });
         return files;
     },
     [](const CorpusFile& f) { return isUnreadable(f.name); },
     [](const std::string& source, const std::string& copy, const Snapshot&, const Expected&) {
         expectLegacyChangedOnlyInPageTexts(source, copy);
         return std::vector<std::string>();
     },
     1},
};

// Every workbook of the corpus in each format, stamped through the six composers and saved, and
// the copy stamped again the same way (appending to what the first stamp wrote and replacing
// it): the reports and every section read back are what the composers' rule gives, and each copy
// differs from what it was made from only in the stamped headers and footers.
class CorpusRoundTrip : public ::testing::TestWithParam<std::tuple<const Format*, const Job*>> {};

TEST_P(CorpusRoundTrip, ChangesOnlyTheStampedHeadersAndFooters) {
    const Format& format = *std::get<0>(GetParam());
    const Job& job = *std::get<1>(GetParam());
    const std::vector<CorpusFile> files = format.workbooks();
    ASSERT_GE(files.size(), format.fewest) << "the corpus's " << format.name << " workbooks are missing";
    TempDir dir;
    std::vector<Validation> toValidate;
    int stamped = 0, refused = 0, exactlyAtLimit = 0, refusedByUnitsOnly = 0;

    // Stamps `from` into `to` and holds the copy against it; returns the parts to validate, or
    // nothing when stamping or reading back failed (recorded).
    const auto round = [&](const std::string& from, const std::string& to,
                           const Snapshot& before) -> std::optional<std::vector<std::string>> {
        const std::optional<Expected> expected = stampAndCheck(job, from, to, before);
        if (!expected) return std::nullopt;
        refused += expected->refused;
        exactlyAtLimit += expected->exactlyAtLimit;
        refusedByUnitsOnly += expected->refusedByUnitsOnly;
        return format.expectOnlyHeadersChanged(from, to, before, *expected);
    };

    for (std::size_t i = 0; i < files.size(); ++i) {
        const CorpusFile& file = files[i];
        SCOPED_TRACE(file.name);
        Snapshot before;
        try {
            auto book = wb::Workbook::open(file.path.string());
            before = snapshot(*book);
        } catch (const std::exception& e) {
            EXPECT_TRUE(format.mayRefuse(file)) << e.what();
            continue;
        }
        EXPECT_FALSE(isUnreadable(file.name)) << "opened, but it should have been refused";

        const std::string once = dir.file(std::to_string(i) + "-" + file.path.filename().string());
        const auto parts = round(file.path.string(), once, before);
        if (!parts) continue;
        ++stamped;
        // The first copy is validated; the second differs from it only in what the check of
        // the round allows.
        if (file.schemaValid && !parts->empty()) toValidate.push_back({once, *parts, file.name});
        SCOPED_TRACE("stamped again");
        const std::string twice = dir.file(std::to_string(i) + "-again-" + file.path.filename().string());
        try {
            round(once, twice, snapshot(*wb::Workbook::open(once)));
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the copy cannot be opened: " << e.what();
        }
    }

    EXPECT_GT(stamped, 0);
    std::cout << format.name << ", " << job.name << ": " << stamped << " of " << files.size()
              << " workbooks stamped twice, " << refused << " stamps refused as too long, " << toValidate.size()
              << " validated\n";
    if (!job.allSheets) {
        // The sheet list job is built to reach the limit exactly and to be refused by UTF-16
        // length alone; the corpus has worksheets without a header where that happens.
        EXPECT_GT(refused, 0);
        EXPECT_GT(exactlyAtLimit, 0);
        EXPECT_GT(refusedByUnitsOnly, 0);
    }
    expectValid(toValidate, dir.path());
}

INSTANTIATE_TEST_SUITE_P(Formats, CorpusRoundTrip,
                         ::testing::Combine(::testing::Values(&kFormats[0], &kFormats[1], &kFormats[2]),
                                            ::testing::Values(&everyWorksheetJob(), &sheetListJob())),
                         [](const ::testing::TestParamInfo<std::tuple<const Format*, const Job*>>& info) {
                             return std::string(std::get<0>(info.param)->name) + "_" + std::get<1>(info.param)->name;
                         });

// Password-protected, damaged and non-OOXML files: the engine says what is wrong, naming the
// file, and the headless command reports it and writes nothing.
TEST(CorpusUnreadable, RefusedWithAClearSentenceAndNoOutput) {
    struct Case {
        std::string name;
        wb::ErrorKind kind;
        std::string phrase;
    };
    std::vector<Case> cases;
    for (const Unreadable& u : unreadableWorkbooks())
        cases.push_back({u.name, static_cast<wb::ErrorKind>(u.kind), u.phrase});
    // Every other legacy file is a format the engine does not handle, but for the legacy and
    // binary workbooks, which it stamps (CorpusRoundTrip above).
    for (const auto& entry : fs::directory_iterator(corpusDir() / "calamine" / "legacy")) {
        const std::string name = "calamine/legacy/" + entry.path().filename().string();
        if (!isUnreadable(name) && entry.path().extension() != ".xls" && entry.path().extension() != ".xlsb")
            cases.push_back({name, wb::ErrorKind::UnsupportedFormat, "(" + entry.path().extension().string() + ")"});
    }
    std::sort(cases.begin(), cases.end(), [](const Case& a, const Case& b) { return a.name < b.name; });

    TempDir dir;
    fs::create_directory(dir.file("out"));
    std::string command =
        shellQuote(std::string(QM_BIN_DIR) + "/quillmarch-batch") + " --output " + shellQuote(dir.file("out"));
    std::map<std::string, std::string> sentences;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (corpusDir() / c.name).string();
        command += " " + shellQuote(path);
        try {
            wb::Workbook::open(path);
            ADD_FAILURE() << "opened";
        } catch (const wb::Error& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
            const std::string sentence = e.what();
            EXPECT_TRUE(sentence.starts_with("\"" + path + "\"")) << sentence;
            EXPECT_NE(sentence.find(c.phrase), std::string::npos) << sentence;
            sentences[path] = sentence;
        }
    }

    const CommandResult r = runCommand(command, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Saved 0 of " + std::to_string(cases.size()) + " workbooks"), std::string::npos) << r.out;
    for (const auto& [path, sentence] : sentences)
        EXPECT_NE(r.out.find("quillmarch-batch: " + path + ": " + sentence + "\n"), std::string::npos) << path;
    EXPECT_TRUE(fs::is_empty(dir.file("out")));
}

// Excel 5.0/95 workbooks are stamped as the others are, with texts their code page holds, and
// the copy stamped again: the sections are what the composers' rule gives, and each copy differs
// from what it was made from only in the stamped headers and footers and the positions that
// follow them.
TEST(CorpusRoundTrip, Excel95WorkbooksChangeOnlyTheirStampedHeadersAndFooters) {
    TempDir dir;
    int stamped = 0, files = 0;
    for (const CorpusFile& file : byPath(legacyWorkbooks())) {
        if (!holdsBiff5(file.path)) continue;
        ++files;
        SCOPED_TRACE(file.name);
        Snapshot before;
        try {
            before = snapshot(*wb::Workbook::open(file.path.string()));
        } catch (const wb::Error& e) {
            // One is protected with a password (XOR obfuscation), and listed as unreadable.
            EXPECT_TRUE(isUnreadable(file.name)) << e.what();
            continue;
        }
        std::string from = file.path.string();
        for (const char* round : {"once-", "again-"}) {
            SCOPED_TRACE(round);
            const std::string to = dir.file(round + file.path.filename().string());
            if (!stampAndCheck(codePageJob(), from, to, before)) break;
            expectLegacyChangedOnlyInPageTexts(from, to);
            from = to;
            before = snapshot(*wb::Workbook::open(to));
        }
        ++stamped;
    }
    std::cout << "xls (Excel 5.0/95): " << stamped << " of " << files << " workbooks stamped twice\n";
    EXPECT_GT(stamped, 0);
}

// A relationship target resolved against the entry that holds it ("xl/worksheets/sheet1.xml",
// "../drawings/vmlDrawing1.vml" -> "xl/drawings/vmlDrawing1.vml").
std::string resolved(const std::string& from, const std::string& target) {
    if (target.starts_with("/")) return target.substr(1);
    std::vector<std::string> parts;
    std::stringstream dir(from.substr(0, from.rfind('/') + 1) + target);
    for (std::string piece; std::getline(dir, piece, '/');) {
        if (piece == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!piece.empty() && piece != ".") {
            parts.push_back(piece);
        }
    }
    std::string out;
    for (const auto& piece : parts) out += (out.empty() ? "" : "/") + piece;
    return out;
}

std::string relsEntryOf(const std::string& entry) {
    const auto slash = entry.rfind('/');
    return entry.substr(0, slash + 1) + "_rels/" + entry.substr(slash + 1) + ".rels";
}

// The target of relationship `id` in `entry`'s relationships, resolved; "" when there is none.
std::string relTarget(const std::map<std::string, ZipEntry>& zip, const std::string& entry, const std::string& id) {
    const auto rels = zip.find(relsEntryOf(entry));
    if (rels == zip.end()) return {};
    pugi::xml_document doc;
    doc.load_buffer(rels->second.data.data(), rels->second.data.size());
    const auto r = doc.document_element().find_child_by_attribute("Relationship", "Id", id.c_str());
    return r ? resolved(entry, r.attribute("Target").value()) : std::string();
}

// The relationship id of a worksheet's <legacyDrawingHF>, "" without one.
std::string drawingId(const wb::SheetLayout& l) {
    if (!l.hasLegacyDrawingHF) return {};
    const auto at = l.legacyDrawingHFTag.find(":id=\"");
    if (at == std::string::npos) return {};
    return l.legacyDrawingHFTag.substr(at + 5, l.legacyDrawingHFTag.find('"', at + 5) - at - 5);
}

// Every workbook of the corpus with a small PNG logo in the left header of every worksheet:
// only the worksheets, their relationships, the content types and the header drawings change
// (and the pictures they replace go); the new drawing resolves to a picture that is there,
// every new part has a content type, and the worksheets and content types still validate.
TEST(CorpusPictures, StampedLogoChangesOnlyTheDrawingParts) {
    TempDir dir;
    const wb::HfImage logo{"logo", tinyPng(24, 12), true, 18, 9};
    std::vector<Validation> toValidate;
    std::vector<std::string> typesFiles;
    int stamped = 0, hadDrawing = 0;
    for (const CorpusFile& file : corpusWorkbooks()) {
        if (isUnreadable(file.name)) continue;
        SCOPED_TRACE(file.name);
        const std::string out =
            dir.file("pic-" + file.path.parent_path().filename().string() + "-" + file.path.filename().string());
        std::set<int> pictured;
        try {
            auto book = wb::Workbook::open(file.path.string());
            for (int p = 1; p <= book->worksheetCount(); ++p) {
                try {
                    book->setHeaderFooter(p, HfPart::LeftHeader, "&G");
                    book->setHeaderFooterPicture(p, HfPart::LeftHeader, wb::HfPage::Odd, logo);
                    pictured.insert(p);
                } catch (const wb::Error&) {
                    // a worksheet the engine cannot read (its own tests say why)
                }
            }
            book->saveAs(out);
        } catch (const wb::Error& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        if (pictured.empty()) continue;
        ++stamped;
        // Entry names with '\' for '/', as some producers write them, read as Excel reads them.
        const auto normalised = [](const std::map<std::string, ZipEntry>& zip) {
            std::map<std::string, ZipEntry> out;
            for (const auto& [name, entry] : zip) {
                std::string n = name;
                std::replace(n.begin(), n.end(), '\\', '/');
                out[n] = entry;
            }
            return out;
        };
        const auto source = normalised(readZip(file.path.string()));
        const auto result = normalised(readZip(out));
        auto parts = worksheetEntries(source);

        // What may change: the pictured worksheets, their relationships, the content types, the
        // header drawings they had and those drawings' relationships; what may go: the
        // pictures of the left-header shapes replaced.
        std::set<std::string> mayChange = {"[Content_Types].xml"}, mayGo;
        for (int p : pictured) {
            const std::string& part = parts[static_cast<size_t>(p - 1)];
            mayChange.insert(part);
            mayChange.insert(relsEntryOf(part));
            const std::string id = drawingId(scan(source.at(part).data));
            if (id.empty()) continue;
            const std::string vml = relTarget(source, part, id);
            if (vml.empty()) continue;
            ++hadDrawing;
            mayChange.insert(vml);
            mayChange.insert(relsEntryOf(vml));
            pugi::xml_document d;
            if (source.count(vml) && d.load_buffer(source.at(vml).data.data(), source.at(vml).data.size()))
                for (auto shape : d.document_element().children())
                    if (std::string(shape.attribute("id").value()) == "LH")
                        mayGo.insert(relTarget(source, vml, shape.child("v:imagedata").attribute("o:relid").value()));
        }
        for (const auto& [name, entry] : source) {
            SCOPED_TRACE(name);
            const auto it = result.find(name);
            if (it == result.end()) {
                EXPECT_TRUE(mayGo.count(name)) << "removed";
                continue;
            }
            if (!mayChange.count(name)) {
                EXPECT_TRUE(it->second.compressed == entry.compressed) << "stored bytes differ";
            }
        }

        pugi::xml_document types;
        types.load_buffer(result.at("[Content_Types].xml").data.data(), result.at("[Content_Types].xml").data.size());
        std::set<std::string> defaults, overrides;
        for (auto t : types.document_element().children()) {
            std::string ext = t.attribute("Extension").value(), name = t.attribute("PartName").value();
            std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
            const bool isDefault = std::string(t.name()).ends_with("Default");
            (isDefault ? defaults : overrides).insert(isDefault ? ext : name);
        }
        for (const auto& [name, entry] : result) {
            if (source.count(name)) continue;
            SCOPED_TRACE(name);
            EXPECT_TRUE(name.starts_with("xl/drawings/") || name.starts_with("xl/media/") || mayChange.count(name))
                << "new";
            std::string ext = name.substr(name.rfind('.') + 1);
            std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
            EXPECT_TRUE(defaults.count(ext) || overrides.count("/" + name)) << "no content type";
        }
        for (int p : pictured) {
            const std::string& part = parts[static_cast<size_t>(p - 1)];
            SCOPED_TRACE(part);
            const wb::SheetLayout before = scan(source.at(part).data), after = scan(result.at(part).data);
            // The bytes before the header and footer, and after the drawing element, as they were.
            const uint64_t from = after.hasHeaderFooter ? after.headerFooterBegin : after.insertAt;
            EXPECT_TRUE(result.at(part).data.compare(0, from, source.at(part).data, 0, from) == 0)
                << "the bytes before differ";
            const uint64_t end = before.hasLegacyDrawingHF ? before.legacyDrawingHFEnd : before.legacyDrawingHFInsertAt;
            ASSERT_TRUE(after.hasLegacyDrawingHF);
            EXPECT_TRUE(result.at(part).data.compare(after.legacyDrawingHFEnd, std::string::npos, source.at(part).data,
                                                     end) == 0)
                << "the bytes after the drawing element differ";
            const std::string vml = relTarget(result, part, drawingId(after));
            ASSERT_TRUE(result.count(vml)) << "the drawing " << vml << " is missing";
            pugi::xml_document d;
            ASSERT_TRUE(d.load_buffer(result.at(vml).data.data(), result.at(vml).data.size()));
            int shapes = 0;
            for (auto shape : d.document_element().children("v:shape")) {
                if (std::string(shape.attribute("id").value()) != "LH") continue;
                ++shapes;
                const std::string picture =
                    relTarget(result, vml, shape.child("v:imagedata").attribute("o:relid").value());
                ASSERT_TRUE(result.count(picture)) << "the picture " << picture << " is missing";
                EXPECT_EQ(result.at(picture).data, logo.bytes);
                EXPECT_NE(std::string(shape.attribute("style").value()).find("width:18pt;height:9pt"),
                          std::string::npos);
            }
            EXPECT_EQ(shapes, 1);
        }
        EXPECT_EQ(wb::Workbook::open(out)->pageTexts(*pictured.begin()).picture, wb::HfPicture::Yes);
        if (file.schemaValid) {
            // The validator names the parts as they are stored.
            std::map<std::string, std::string> stored;
            for (const auto& [name, entry] : readZip(out)) {
                std::string n = name;
                std::replace(n.begin(), n.end(), '\\', '/');
                stored[n] = name;
            }
            std::vector<std::string> storedParts;
            for (const auto& part : parts) storedParts.push_back(stored.count(part) ? stored.at(part) : part);
            toValidate.push_back({out, storedParts, file.name});
        }
        const std::string typesFile = out + ".types.xml";
        std::ofstream(typesFile, std::ios::binary) << result.at("[Content_Types].xml").data;
        typesFiles.push_back(typesFile);
    }
    std::cout << stamped << " workbooks given a header picture, " << hadDrawing << " worksheets had a header drawing, "
              << toValidate.size() << " validated\n";
    EXPECT_GT(stamped, 50);
    EXPECT_GT(hadDrawing, 10);
    expectValid(toValidate, dir.path());
    std::string command =
        "xmllint --noout --schema " +
        shellQuote((fs::path(QM_SHARED_DIR) / "ooxml-schemas" / "OPC" / "opc-contentTypes.xsd").string());
    for (const auto& f : typesFiles) command += " " + shellQuote(f);
    const CommandResult r = runCommand(command, dir.path());
    EXPECT_EQ(r.status, 0) << r.out.substr(0, 3000);
}

}  // namespace
}  // namespace qm::test::corpus
