// Workbooks made to hurt: start tags far longer than any real one, sheet lists that repeat a
// part or name none, saves killed half-way and saves that race another writer of the file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "fixtures/biff8_writer.h"
#include "fixtures/compound_writer.h"
#include "fixtures/fixtures.h"
#include "fixtures/temp_dir.h"
#include "fixtures/zip_reader.h"
#include "workbook/workbook.h"

namespace qm::wb {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// A worksheet part produced while libzip compresses it: `head`, then `fill` bytes of 'a', then
// `tail`. Nothing of its size is ever held or written out uncompressed.
struct GeneratedPart {
    std::string head, tail;
    uint64_t fill = 0;
    uint64_t at = 0;

    uint64_t size() const { return head.size() + fill + tail.size(); }

    static zip_int64_t callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        auto* p = static_cast<GeneratedPart*>(state);
        switch (cmd) {
        case ZIP_SOURCE_OPEN: p->at = 0; return 0;
        case ZIP_SOURCE_CLOSE: return 0;
        case ZIP_SOURCE_FREE: return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->size = p->size();
            st->valid = ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_READ: {
            char* out = static_cast<char*>(data);
            zip_uint64_t n = 0;
            while (n < len && p->at < p->size()) {
                const uint64_t k = p->at;
                if (k < p->head.size())
                    out[n] = p->head[k];
                else if (k < p->head.size() + p->fill)
                    out[n] = 'a';
                else
                    out[n] = p->tail[k - p->head.size() - p->fill];
                ++n, ++p->at;
            }
            return static_cast<zip_int64_t>(n);
        }
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_FREE, ZIP_SOURCE_ERROR, -1);
        default: return -1;
        }
    }
};

// The three-sheet fixture with its first worksheet part replaced by `part`, deflated.
void writeWithGeneratedSheet(const std::string& path, GeneratedPart& part) {
    const std::string plain = path + ".plain";
    test::makeThreeSheets(plain);
    auto entries = test::readZip(plain);
    fs::remove(plain);
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_TRUE(z);
    for (auto& [name, e] : entries) {
        zip_source_t* src = name == "xl/worksheets/sheet1.xml" ? zip_source_function(z, &GeneratedPart::callback, &part)
                                                               : zip_source_buffer(z, e.data.data(), e.data.size(), 0);
        ASSERT_TRUE(src);
        const zip_int64_t index = zip_file_add(z, name.c_str(), src, 0);
        ASSERT_GE(index, 0);
        zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
    }
    ASSERT_EQ(zip_close(z), 0) << zip_strerror(z);
}

// Runs `body` in a child process; returns what it wrote to its pipe, and its peak memory.
struct ChildRun {
    std::string said;
    long peakKb = 0;
    int status = 0;
};
ChildRun inChild(const std::function<std::string()>& body) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(fds[0]);
        const std::string said = body();
        (void)!::write(fds[1], said.data(), said.size());
        _exit(0);
    }
    ::close(fds[1]);
    ChildRun run;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) run.said.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    struct rusage usage = {};
    EXPECT_EQ(wait4(pid, &run.status, 0, &usage), pid);
    run.peakKb = usage.ru_maxrss;
    return run;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

// A start tag of 128 MB (32 times the longest one read) in any of the places the scanner holds
// one: refused with a sentence naming the file, the part and the element, in bounded memory.
TEST(HostileInput, AStartTagFarLongerThanAnyRealOneIsRefusedInBoundedMemory) {
    constexpr uint64_t kAttribute = 128u << 20;
    // The sanitisers' shadow memory and quarantine add tens of megabytes of their own; a tag
    // held whole would still take several times the attribute's size.
    constexpr long kPeakKb = kUnderAddressSanitizer ? 192L << 10 : 64L << 10;
    const std::string ns = std::string("xmlns=\"") + kMainNs + "\"";
    struct Case {
        std::string element, head, tail;
    };
    const std::vector<Case> cases = {
        {"worksheet", "<worksheet " + ns + " long=\"", "\"><sheetData/></worksheet>"},
        {"sheetPr", "<worksheet " + ns + "><sheetPr codeName=\"", "\"/><sheetData/></worksheet>"},
        {"headerFooter", "<worksheet " + ns + "><sheetData/><headerFooter long=\"",
         "\"><oddHeader>x</oddHeader></headerFooter></worksheet>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        TempDir dir;
        GeneratedPart part{"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + c.head, c.tail, kAttribute};
        writeWithGeneratedSheet(dir.file("long.xlsx"), part);
        ASSERT_LT(fs::file_size(dir.file("long.xlsx")), 4u << 20);
        const ChildRun run = inChild([&]() -> std::string {
            try {
                Workbook::open(dir.file("long.xlsx"))->readAllSheets();
            } catch (const Error& e) {
                return e.what();
            }
            return "(opened)";
        });
        EXPECT_NE(run.said.find("\"" + dir.file("long.xlsx") + "\""), std::string::npos) << run.said;
        EXPECT_NE(run.said.find("/xl/worksheets/sheet1.xml"), std::string::npos) << run.said;
        EXPECT_NE(run.said.find("start tag <" + c.element + ">"), std::string::npos) << run.said;
        EXPECT_LT(run.peakKb, kPeakKb) << "peak memory in KB";
    }
}

// The parts of the three-sheet fixture with the workbook part's text changed by `edit`.
// The three-sheet fixture with one part edited: the workbook part unless another is named.
void writeWithWorkbookPart(const std::string& path, const std::function<void(std::string&)>& edit,
                           const std::string& part = "xl/workbook.xml") {
    const std::string plain = path + ".plain";
    test::makeThreeSheets(plain);
    std::vector<std::pair<std::string, std::string>> parts;
    for (auto& [name, e] : test::readZip(plain)) {
        parts.emplace_back(name, e.data);
        if (name == part) edit(parts.back().second);
    }
    fs::remove(plain);
    test::writeZip(path, parts);
}

void replaceOnce(std::string& s, const std::string& from, const std::string& to) {
    const size_t at = s.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    s.replace(at, from.size(), to);
}

// A sheet list that names one worksheet part twice (each entry would read the part again), or
// a relationship of a kind no sheet has: refused whole, naming the workbook part.
TEST(HostileInput, SheetListsThatRepeatAPartOrNameNoneAreRefused) {
    struct Case {
        const char* what;
        std::function<void(std::string&)> edit;
        std::string words;
        std::string part = "xl/workbook.xml";
    };
    std::string again;
    for (int k = 0; k < 10000; ++k)
        again +=
            "<sheet name=\"Again" + std::to_string(k) + "\" sheetId=\"" + std::to_string(k + 10) + "\" r:id=\"rId1\"/>";
    const std::vector<Case> cases = {
        {"one part under many sheets", [&](std::string& xml) { replaceOnce(xml, "</sheets>", again + "</sheets>"); },
         "lists the sheets \"One\" and \"Again0\" over one worksheet part, /xl/worksheets/sheet1.xml."},
        {"a relationship of a kind no sheet has",
         [](std::string& xml) {
             replaceOnce(xml, "relationships/worksheet\" Target=\"worksheets/sheet2.xml",
                         "relationships/work&sheet\" Target=\"worksheets/sheet2.xml");
         },
         "lists the sheet \"Two\" under a relationship of the unknown type "
         "\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/work&sheet\".",
         "xl/_rels/workbook.xml.rels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeWithWorkbookPart(dir.file("list.xlsx"), c.edit, c.part);
        try {
            Workbook::open(dir.file("list.xlsx"));
            FAIL() << "opened";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Damaged);
            EXPECT_EQ(std::string(e.what()),
                      "\"" + dir.file("list.xlsx") + "\" is damaged: its workbook part /xl/workbook.xml " + c.words);
        }
    }
}

// A sheet entry under no relationship, or under one the workbook does not hold, has no part:
// it is no worksheet, and is said and left as it is; the worksheets are stamped and saved. A
// relationship that is there but whose part is missing still refuses the workbook.
TEST(HostileInput, ASheetEntryWithoutARelationshipIsLeftAsideAndSaid) {
    struct Case {
        const char* what;
        std::string id;
        std::string notice;
    };
    const Case cases[] = {
        {"an empty relationship", "",
         "lists the sheet \"Two\" under no relationship, so it is not a worksheet; it is left as it is."},
        {"a relationship that is not there", "rId99",
         "lists the sheet \"Two\" under the relationship \"rId99\", which the workbook's relationships do not hold, so "
         "it is not a worksheet; it is left as it is."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.file("orphan.xlsx");
        writeWithWorkbookPart(path,
                              [&](std::string& xml) { replaceOnce(xml, "r:id=\"rId2\"", "r:id=\"" + c.id + "\""); });
        auto book = Workbook::open(path);
        EXPECT_EQ(book->notices(), std::vector<std::string>{"\"" + path + "\" " + c.notice});
        ASSERT_EQ(book->worksheetCount(), 2);
        EXPECT_EQ(book->worksheetName(2), "Three");
        book->setHeaderFooter(2, HfPart::CenterHeader, "stamped");
        book->saveAs(dir.file("out.xlsx"));
        const auto saved = test::readZip(dir.file("out.xlsx"));
        const auto original = test::readZip(path);
        for (const auto& [name, entry] : original) {
            if (name != "xl/worksheets/sheet3.xml") {
                EXPECT_EQ(saved.at(name).data, entry.data) << name;
            }
        }
        EXPECT_EQ(Workbook::open(dir.file("out.xlsx"))->headerFooter(2, HfPart::CenterHeader), "stamped");
    }
    // The relationship is there, its part is not.
    TempDir dir;
    const std::string path = dir.file("missing.xlsx");
    writeWithWorkbookPart(
        path, [](std::string& xml) { replaceOnce(xml, "worksheets/sheet2.xml", "worksheets/gone.xml"); },
        "xl/_rels/workbook.xml.rels");
    try {
        Workbook::open(path);
        FAIL() << "opened";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Damaged) << e.what();
    }
}

// The three-sheet fixture, with nine megabytes that do not compress: saved through a file.
void makeLargeThreeSheets(const std::string& path) {
    test::makeThreeSheets(path);
    std::vector<std::pair<std::string, std::string>> entries;
    for (auto& [name, e] : test::readZip(path)) entries.emplace_back(name, e.data);
    std::string noise(9u << 20, '\0');
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (char& c : noise) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        c = static_cast<char>(x);
    }
    entries.emplace_back("xl/media/noise.bin", std::move(noise));
    test::writeZip(path, entries);
}

// A package whose entry names disagree is damaged, whether it is read in memory or from its
// file: a name with a NUL in its central record (read as a C string, it is another name), or
// a local header that names the entry otherwise. Saved, either name would be rewritten.
TEST(HostileInput, PackagesWhoseEntryNamesDisagreeAreRefusedNamingTheEntry) {
    struct Case {
        const char* what;
        bool central;  // the central record's name is changed, else the local header's
        char to;
        std::string words;
    };
    const std::string name = "docProps/core.xml";
    const Case cases[] = {
        {"a NUL in the central name", true, '\0',
         "its entry \"docProps/\\x00ore.xml\" has a NUL character in its name"},
        {"another local name", false, 'k',
         "its entry \"docProps/core.xml\" is named \"docProps/kore.xml\" in its local header"},
    };
    for (const bool large : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (large ? ", large" : ", small"));
            TempDir dir;
            const std::string path = dir.file("names.xlsx");
            large ? makeLargeThreeSheets(path) : test::makeThreeSheets(path);
            std::string bytes = test::readFile(path);
            const size_t at = c.central ? bytes.rfind(name) : bytes.find(name);
            ASSERT_NE(bytes.find(name), bytes.rfind(name));
            bytes[at + name.find("core")] = c.to;
            test::writeFile(path, bytes);
            try {
                Workbook::open(path);
                FAIL() << "opened";
            } catch (const Error& e) {
                EXPECT_EQ(e.kind(), ErrorKind::Damaged);
                EXPECT_EQ(std::string(e.what()), "\"" + path + "\" is damaged: " + c.words + ".");
            }
        }
    }
}

// A save killed half-way leaves the folder as it was: the old file and nothing beside it.
TEST(HostileInput, ASaveKilledHalfWayLeavesNoFileBehind) {
    namespace b8 = test::biff8;
    for (const std::string name : {"big.xlsx", "big.xls"}) {
        TempDir dir;
        const std::string path = dir.file(name);
        if (name == "big.xlsx") {
            makeLargeThreeSheets(path);
            ASSERT_GT(fs::file_size(path), 8u << 20);
        } else {
            test::writeFile(
                path, test::version4File(b8::workbookStream({{.name = "One", .rows = 2000}}), std::string(4096, 'o')));
        }
        const std::string original = test::readFile(path);
        for (const std::string& target : {path, dir.file("new" + fs::path(name).extension().string())}) {
            SCOPED_TRACE(target);
            const ChildRun run = inChild([&]() -> std::string {
                auto book = Workbook::open(path);
                book->setHeaderFooter(1, HfPart::LeftHeader, "killed");
                book->saveAs(target, [](double done) {
                    if (done > 0.5) ::raise(SIGKILL);
                    return true;
                });
                return "(saved)";
            });
            ASSERT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGKILL) << run.said;
            std::vector<std::string> names;
            for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
            EXPECT_EQ(names, std::vector<std::string>{name});
            EXPECT_EQ(test::readFile(path), original);
        }
    }
}

// Two workbooks read from one file and both saved over it: the second save would drop what the
// first added, so it is refused and the file keeps the first; so is a save over a file another
// program rewrote in place. Both ways of saving (in memory, through a file).
TEST(HostileInput, ASaveOverAFileChangedSinceItWasOpenedIsRefused) {
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large ? "saved through a file" : "saved from memory");
        struct Case {
            const char* what;
            std::function<void(const std::string&)> meanwhile;
        };
        const std::vector<Case> cases = {
            {"saved by another workbook",
             [](const std::string& path) {
                 auto other = Workbook::open(path);
                 other->setHeaderFooter(1, HfPart::LeftHeader, "first");
                 other->saveAs(path);
             }},
            {"rewritten in place",
             [](const std::string& path) { std::ofstream(path, std::ios::binary | std::ios::app) << "trailing"; }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            TempDir dir;
            const std::string path = dir.file("b.xlsx");
            if (large)
                makeLargeThreeSheets(path);
            else
                test::makeThreeSheets(path);
            auto book = Workbook::open(path);
            book->setHeaderFooter(1, HfPart::CenterHeader, "second");
            c.meanwhile(path);
            const std::string before = test::readFile(path);
            try {
                book->saveAs(path);
                FAIL() << "saved";
            } catch (const Error& e) {
                EXPECT_EQ(e.kind(), ErrorKind::WriteFailed);
                EXPECT_EQ(std::string(e.what()),
                          "\"" + path + "\" was changed by another program since it was opened; it is not saved.");
            }
            EXPECT_EQ(test::readFile(path), before);
            EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
            // Saved elsewhere, the workbook is still whole.
            book->saveAs(dir.file("copy.xlsx"));
            EXPECT_EQ(Workbook::open(dir.file("copy.xlsx"))->headerFooter(1, HfPart::CenterHeader), "second");
        }
    }
}

}  // namespace
}  // namespace qm::wb
