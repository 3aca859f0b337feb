// Every legacy workbook (.xls, .xlt) of the shared corpus, stamped through the six composers and
// saved: the sections must hold what the composers' rule gives, every stream but the Workbook
// stream must stay as it was, and the Workbook stream may differ only in the stamped worksheets'
// header and footer records and in the stream positions that moved with them. The files the
// engine cannot stamp must say why and leave no output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>

#include "corpus/corpus_support.h"
#include "corpus/stamp_check.h"
#include "fixtures/temp_dir.h"
#include "workbook/compound/cfb.h"
#include "workbook/error.h"
#include "workbook/workbook.h"

namespace qm::test::corpus {
namespace {

namespace fs = std::filesystem;
namespace cfb = wb::cfb;

uint16_t u16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}
uint32_t u32(const std::string& s, size_t at) { return u16(s, at) | static_cast<uint32_t>(u16(s, at + 2)) << 16; }

struct Record {
    uint16_t type;
    uint64_t at;  // the record's offset in the stream
    std::string data;
    bool pageText;  // the HEADER or FOOTER of a worksheet's own page setup
};

// The records of a Workbook stream, read here on their own: a worksheet's own HEADER and FOOTER
// are the first of each in its substream outside any nested BOF (an embedded chart) and custom
// view.
std::vector<Record> records(const std::string& stream) {
    std::vector<Record> out;
    int depth = 0;
    bool worksheet = false, inView = false, seenHeader = false, seenFooter = false;
    for (uint64_t at = 0; at + 4 <= stream.size();) {
        const uint16_t type = u16(stream, at), length = u16(stream, at + 2);
        if (at + 4 + length > stream.size()) break;
        Record r{type, at, stream.substr(at + 4, length), false};
        if (type == 0x0809) {
            if (++depth == 1) {
                worksheet = length >= 4 && u16(r.data, 2) == 0x0010;
                seenHeader = seenFooter = false;
            }
        } else if (type == 0x000A) {
            --depth;
        } else if (type == 0x01AA || type == 0x01AB) {
            inView = type == 0x01AA;
        } else if (worksheet && depth == 1 && !inView && type == 0x0014 && !seenHeader) {
            r.pageText = seenHeader = true;
        } else if (worksheet && depth == 1 && !inView && type == 0x0015 && !seenFooter) {
            r.pageText = seenFooter = true;
        }
        out.push_back(std::move(r));
        at += 4 + length;
    }
    return out;
}

std::string workbookStream(const cfb::CompoundFile& f) { return f.readStream({"Workbook"}); }

// Whether a file holds an Excel 5.0/95 workbook, as its container shows it: a Book stream and no
// Workbook stream, or a Workbook stream whose BOF record names BIFF5.
bool holdsBiff5(const fs::path& path) {
    try {
        const cfb::CompoundFile f = cfb::CompoundFile::open(path.string());
        if (!f.find({"Workbook"})) return f.find({"Book"}).has_value();
        const auto id = *f.find({"Workbook"});
        if (f.streamSize(id) < 6) return false;
        char head[6];
        f.readStreamAt(id, 0, head, sizeof head);
        return u16(std::string(head, 6), 0) == 0x0809 && u16(std::string(head, 6), 4) == 0x0500;
    } catch (const wb::Error&) {
        return false;
    }
}

// The output's Workbook stream is the source's, record for record, but for the worksheets' own
// headers and footers (changed, or new) and the stream positions in BoundSheet8 and INDEX, each
// of which must name a record of the kind it named before.
void expectOnlyPageTextsChanged(const std::string& before, const std::string& after) {
    const std::vector<Record> a = records(before), b = records(after);
    std::map<uint64_t, uint16_t> typeAtA, typeAtB;
    for (const Record& r : a) typeAtA[r.at] = r.type;
    for (const Record& r : b) typeAtB[r.at] = r.type;
    auto kindAt = [](const std::map<uint64_t, uint16_t>& at, uint64_t pos) -> int {
        const auto it = at.find(pos);
        return it == at.end() ? -1 : it->second;
    };
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const Record &x = a[i], &y = b[j];
        if (x.type != y.type) {
            // Only a worksheet's own header or footer may be new.
            ASSERT_TRUE(y.pageText) << "record " << j << " of type " << y.type << " where the source has " << x.type;
            ++j;
            continue;
        }
        SCOPED_TRACE("record " + std::to_string(i) + " of type " + std::to_string(x.type));
        if (x.pageText) {
            EXPECT_TRUE(y.pageText);
        } else if (x.type == 0x0085 && x.data.size() >= 4 && y.data.size() == x.data.size()) {
            EXPECT_EQ(x.data.substr(4), y.data.substr(4));
            EXPECT_EQ(kindAt(typeAtB, u32(y.data, 0)), kindAt(typeAtA, u32(x.data, 0))) << "a sheet's position";
        } else if (x.type == 0x020B && x.data.size() >= 16 && y.data.size() == x.data.size()) {
            EXPECT_EQ(x.data.substr(0, 12), y.data.substr(0, 12));
            for (size_t k = 12; k + 4 <= x.data.size(); k += 4) {
                if (u32(x.data, k) == 0) continue;
                EXPECT_EQ(kindAt(typeAtB, u32(y.data, k)), kindAt(typeAtA, u32(x.data, k))) << "index entry " << k;
            }
        } else {
            EXPECT_TRUE(x.data == y.data) << "the record's bytes differ";
        }
        ++i, ++j;
    }
    EXPECT_EQ(i, a.size()) << "records of the source missing in the output";
    for (; j < b.size(); ++j) EXPECT_TRUE(b[j].pageText) << "an extra record of type " << b[j].type;
    // Bytes after the last whole record (padding some producers leave) are kept too.
    const uint64_t tailA = a.empty() ? 0 : a.back().at + 4 + a.back().data.size();
    const uint64_t tailB = b.empty() ? 0 : b.back().at + 4 + b.back().data.size();
    EXPECT_TRUE(before.substr(tailA) == after.substr(tailB)) << "the bytes after the last record differ";
}

// Every entry of the container but the Workbook stream (and the root, which holds the mini
// stream) is as it was, and every other stream holds the same bytes.
void expectOtherStreamsKept(const cfb::CompoundFile& before, const cfb::CompoundFile& after) {
    ASSERT_EQ(after.entries().size(), before.entries().size());
    const auto workbook = before.find({"Workbook"});
    for (size_t i = 0; i < before.entries().size(); ++i) {
        const cfb::Entry &x = before.entries()[i], &y = after.entries()[i];
        SCOPED_TRACE("entry " + x.name);
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.type, y.type);
        EXPECT_EQ(x.left, y.left);
        EXPECT_EQ(x.right, y.right);
        EXPECT_EQ(x.child, y.child);
        if (i == 0 || (workbook && i == *workbook) || x.type != cfb::EntryType::Stream) continue;
        EXPECT_EQ(x.size, y.size);
        EXPECT_TRUE(before.readStream(x.id) == after.readStream(y.id)) << "the stream's bytes differ";
    }
}

class LegacyRoundTrip : public ::testing::TestWithParam<const Job*> {};

TEST_P(LegacyRoundTrip, ChangesOnlyTheStampedHeadersAndFooters) {
    const Job& job = *GetParam();
    TempDir dir;
    int stamped = 0;
    for (const fs::path& path : legacyWorkbooks()) {
        const std::string name = fs::relative(path, corpusDir()).string();
        SCOPED_TRACE(name);
        Snapshot before;
        try {
            auto book = wb::Workbook::open(path.string());
            before = snapshot(*book);
        } catch (const wb::Error& e) {
            // The files that cannot be stamped have their own test below.
            EXPECT_TRUE(isUnreadable(name) || holdsBiff5(path)) << e.what();
            continue;
        }
        EXPECT_FALSE(isUnreadable(name)) << "opened, but it should have been refused";

        const std::string out = dir.file(std::to_string(stamped) + "-" + path.filename().string());
        const std::optional<Expected> expected = stampAndCheck(job, path.string(), out, before);
        if (!expected) continue;
        ++stamped;
        try {
            const cfb::CompoundFile source = cfb::CompoundFile::open(path.string());
            const cfb::CompoundFile result = cfb::CompoundFile::open(out);
            expectOtherStreamsKept(source, result);
            expectOnlyPageTextsChanged(workbookStream(source), workbookStream(result));
        } catch (const wb::Error& e) {
            ADD_FAILURE() << "the output cannot be inspected: " << e.what();
        }
    }
    std::cout << job.name << ": " << stamped << " legacy workbooks stamped\n";
    EXPECT_GT(stamped, 0);
}

INSTANTIATE_TEST_SUITE_P(Jobs, LegacyRoundTrip, ::testing::Values(&everyWorksheetJob(), &sheetListJob()),
                         [](const ::testing::TestParamInfo<const Job*>& info) {
                             return std::string(info.param->name);
                         });

// Excel 5.0/95 workbooks are refused, each with its sentence, and the headless command writes
// nothing for them. (The other files refused are in the corpus suite's list of unreadable ones.)
TEST(LegacyUnreadable, Excel95WorkbooksAreRefusedWithTheirSentenceAndNoOutput) {
    TempDir dir;
    fs::create_directory(dir.file("out"));
    std::string command =
        shellQuote(std::string(QM_BIN_DIR) + "/quillmarch-batch") + " --output " + shellQuote(dir.file("out"));
    std::vector<std::string> sentences;
    for (const fs::path& path : legacyWorkbooks()) {
        if (!holdsBiff5(path)) continue;
        SCOPED_TRACE(path.string());
        command += " " + shellQuote(path.string());
        try {
            wb::Workbook::open(path.string());
            ADD_FAILURE() << "opened";
        } catch (const wb::Error& e) {
            EXPECT_EQ(e.kind(), wb::ErrorKind::UnsupportedFormat) << e.what();
            EXPECT_TRUE(std::string(e.what()).starts_with("\"" + path.string() + "\" is an Excel 5.0/95 workbook;"))
                << e.what();
            sentences.push_back("quillmarch-batch: " + path.string() + ": " + e.what() + "\n");
        }
    }
    ASSERT_FALSE(sentences.empty());
    const CommandResult r = runCommand(command, dir.path());
    EXPECT_EQ(r.status, 1);
    for (const std::string& sentence : sentences) EXPECT_NE(r.out.find(sentence), std::string::npos) << sentence;
    EXPECT_TRUE(fs::is_empty(dir.file("out")));
}

}  // namespace
}  // namespace qm::test::corpus
