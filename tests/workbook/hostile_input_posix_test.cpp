// Workbooks made to hurt, in a child process of the test: start tags far longer than any real
// one, read in bounded memory, and saves killed half-way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <functional>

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

// A save killed half-way leaves the folder as it was: the old file and nothing beside it.
TEST(HostileInput, ASaveKilledHalfWayLeavesNoFileBehind) {
    namespace b8 = test::biff8;
    for (const std::string name : {"big.xlsx", "big.xls"}) {
        TempDir dir;
        const std::string path = dir.file(name);
        if (name == "big.xlsx") {
            test::makeLargeThreeSheets(path);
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

}  // namespace
}  // namespace qm::wb
