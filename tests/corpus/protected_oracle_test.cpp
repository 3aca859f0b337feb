// Password-protected workbooks held to independent readers: the corpus's protected workbooks
// (and the ones the engine's own encryptor protects here) stamped by quillmarch-batch with a
// password file, then decrypted by msoffcrypto-tool. The decrypted output must be exactly what
// the command makes of the decrypted source (a package byte for byte, a legacy workbook
// stream for stream), and openpyxl must read the stamp from a decrypted package. The run must
// leave its passwords nowhere: not in any file under its home, temporary and output folders,
// and never among the processes' arguments. A large protected workbook is stamped in bounded
// memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corpus_support.h"
#include "fixtures/biff8_writer.h"
#include "fixtures/fixtures.h"
#include "fixtures/protected_writer.h"
#include "fixtures/temp_dir.h"
#include "fixtures/zip_builder.h"
#include "workbook/compound/cfb.h"

namespace qm::test::corpus {
namespace {

namespace fs = std::filesystem;

const std::string kBatch = std::string(QM_BIN_DIR) + "/quillmarch-batch";

// Decrypts `in` into `out` with msoffcrypto-tool; false (with why) when it cannot.
bool decrypt(const std::string& in, const std::string& out, const std::string& password, const fs::path& scratch,
             std::string& why) {
    const CommandResult r = runCommand(
        "msoffcrypto-tool -p " + shellQuote(password) + " " + shellQuote(in) + " " + shellQuote(out), scratch);
    why = r.out;
    return r.status == 0;
}

// Every stream of a compound file, by name.
std::map<std::string, std::string> streams(const std::string& path) {
    const wb::cfb::CompoundFile f = wb::cfb::CompoundFile::open(path);
    std::map<std::string, std::string> out;
    for (const wb::cfb::Entry& e : f.entries())
        if (e.type == wb::cfb::EntryType::Stream) out[e.name] = f.readStream(e.id);
    return out;
}

struct Protected {
    std::string name;      // in the run's folder
    std::string source;    // where it lies
    std::string password;  // what msoffcrypto-tool is given
    bool legacy;
};

// Stamps the workbooks with a password file (a wrong password first), then holds each output,
// decrypted, to the command's stamp of the decrypted source.
void stampAndHoldToTheOracle(const std::vector<Protected>& books, const TempDir& dir) {
    fs::create_directories(dir.file("out"));
    fs::create_directories(dir.file("plain"));
    fs::create_directories(dir.file("plain-out"));
    std::ofstream(dir.file("passwords")) << "not one of them\n123\n1234\npassword\ngeheim\n";
    std::string command = shellQuote(kBatch) + " --no-settings --left-footer STAMP --output " +
                          shellQuote(dir.file("out")) + " --password-file " + shellQuote(dir.file("passwords"));
    for (const Protected& b : books) command += " " + shellQuote(b.source);
    const CommandResult run = runCommand(command, dir.path());
    ASSERT_EQ(run.status, 0) << run.out;

    std::string plainCommand =
        shellQuote(kBatch) + " --no-settings --left-footer STAMP --output " + shellQuote(dir.file("plain-out"));
    for (const Protected& b : books) {
        std::string why;
        ASSERT_TRUE(decrypt(b.source, dir.file("plain/" + b.name), b.password, dir.path(), why)) << b.name << why;
        plainCommand += " " + shellQuote(dir.file("plain/" + b.name));
    }
    const CommandResult plain = runCommand(plainCommand, dir.path());
    ASSERT_EQ(plain.status, 0) << plain.out;

    for (const Protected& b : books) {
        SCOPED_TRACE(b.name);
        const std::string output = dir.file("out/" + b.name), decrypted = dir.file("decrypted-" + b.name);
        std::string why;
        ASSERT_TRUE(decrypt(output, decrypted, b.password, dir.path(), why)) << why;
        // Every other stream of the compound file is as it was.
        std::map<std::string, std::string> before = streams(b.source), after = streams(output);
        for (const char* name : {"EncryptionInfo", "EncryptedPackage", "Workbook"}) {
            EXPECT_EQ(before.count(name), after.count(name)) << name;
            before.erase(name), after.erase(name);
        }
        EXPECT_EQ(before, after);
        const std::string expected = dir.file("plain-out/" + b.name);
        if (b.legacy)
            EXPECT_EQ(streams(decrypted), streams(expected));
        else
            EXPECT_EQ(readFile(decrypted), readFile(expected));
    }
}

TEST(ProtectedOracle, TheCorpusProtectedWorkbooksDecryptToTheStampOfTheirDecryptedSource) {
    TempDir dir;
    const fs::path c = corpusDir();
    std::vector<Protected> books = {
        {"pass_protected.xlsx", (c / "calamine/pass_protected.xlsx").string(), "123", false},
        {"pass_protected.xlsb", (c / "calamine/legacy/pass_protected.xlsb").string(), "1234", false},
        // Excel's default password: opened and protected again without being given.
        {"issue_385.xls", (c / "calamine/legacy/issue_385.xls").string(), "VelvetSweatshop", true},
    };
    // RC4 through CryptoAPI, with keys of 40 and 128 bits from several providers. (Their
    // password_2002_40_972000.xls, Excel 97's RC4, pads its stream past the last record, which
    // msoffcrypto-tool cannot read: the unit tests hold that scheme.)
    for (const char* provider : {"128_enhanced", "128_enhdss", "128_enhrsa", "128_enhrsasc", "128_strong",
                                 "40_basecrypto", "40_dhsc", "40_dss"}) {
        const std::string name = std::string("password_2002_") + provider + ".xls";
        books.push_back({name, (c / "legacy-more/sheetjs" / name).string(), "password", true});
    }
    stampAndHoldToTheOracle(books, dir);
    // openpyxl reads the stamp from the decrypted package.
    const CommandResult read = runCommand(
        "/usr/bin/python3 -c \"import openpyxl,sys; ws=openpyxl.load_workbook(sys.argv[1]).worksheets[0]; "
        "print(ws.oddFooter.left.text)\" " +
            shellQuote(dir.file("decrypted-pass_protected.xlsx")),
        dir.path());
    EXPECT_EQ(read.status, 0) << read.out;
    EXPECT_NE(read.out.find("STAMP"), std::string::npos) << read.out;
}

TEST(ProtectedOracle, TheEnginesOwnEncryptionDecryptsWithAnIndependentReader) {
    TempDir dir;
    fs::create_directories(dir.file("made"));
    const std::string plain = dir.file("made/plain.xlsx");
    makeThreeSheets(plain);
    protectPackage(plain, dir.file("made/agile.xlsx"), "geheim", true);
    protectPackage(plain, dir.file("made/standard.xlsx"), "geheim", false);
    const std::vector<biff8::SheetSpec> sheets = {{.name = "First", .header = biff8::latin1Text("Head"), .rows = 60},
                                                  {.name = "Second", .footer = biff8::latin1Text("Foot")}};
    writeFile(dir.file("made/rc4.xls"), protectedLegacyFile(sheets, "geheim", false));
    writeFile(dir.file("made/cryptoapi40.xls"), protectedLegacyFile(sheets, "geheim", true, 40));
    writeFile(dir.file("made/cryptoapi128.xls"), protectedLegacyFile(sheets, "geheim", true, 128));
    // What the encryptor makes decrypts to what it was given.
    std::string why;
    for (const char* scheme : {"agile", "standard"}) {
        ASSERT_TRUE(decrypt(dir.file(std::string("made/") + scheme + ".xlsx"), dir.file("check.xlsx"), "geheim",
                            dir.path(), why))
            << scheme << why;
        EXPECT_EQ(readFile(dir.file("check.xlsx")), readFile(plain)) << scheme;
    }
    std::vector<Protected> books;
    for (const char* name : {"agile.xlsx", "standard.xlsx", "rc4.xls", "cryptoapi40.xls", "cryptoapi128.xls"})
        books.push_back({name, dir.file(std::string("made/") + name), "geheim", std::string(name).ends_with(".xls")});
    stampAndHoldToTheOracle(books, dir);
}

TEST(ProtectedOracle, APasswordIsNeitherWrittenNorShownAmongTheProcesses) {
    TempDir dir;
    const std::string secret = "Zq9-unique-4711-Kennwort";
    for (const char* folder : {"home", "tmp", "in", "out"}) fs::create_directories(dir.file(folder));
    makeThreeSheets(dir.file("plain.xlsx"));
    protectPackage(dir.file("plain.xlsx"), dir.file("in/book0.xlsx"), secret, true);
    // Enough workbooks that the run lasts while the processes are looked at: each takes the
    // key derivation twice, to open and to protect again.
    std::string books;
    for (int i = 0; i < 24; ++i) {
        const std::string name = dir.file("in/book" + std::to_string(i) + ".xlsx");
        if (i) fs::copy_file(dir.file("in/book0.xlsx"), name);
        books += " " + shellQuote(name);
    }
    const std::string script = "export HOME=" + shellQuote(dir.file("home")) +
                               " TMPDIR=" + shellQuote(dir.file("tmp")) + "\n" + "printf '%s\\n' wrong " +
                               shellQuote(secret) + " | " + shellQuote(kBatch) +
                               " --no-settings --left-footer STAMP --output " + shellQuote(dir.file("out")) +
                               " --password-file -" + books + " > " + shellQuote(dir.file("run.log")) +
                               " 2>&1 &\n"
                               "pid=$!\n"
                               "while kill -0 $pid 2>/dev/null; do ps -eo args >> " +
                               shellQuote(dir.file("ps.log")) +
                               "; done\n"
                               "wait $pid\n";
    std::ofstream(dir.file("watch.sh")) << script;
    const CommandResult r = runCommand("bash " + shellQuote(dir.file("watch.sh")), dir.path());
    ASSERT_EQ(r.status, 0) << r.out << readFile(dir.file("run.log"));
    ASSERT_TRUE(fs::exists(dir.file("out/book23.xlsx"))) << readFile(dir.file("run.log"));
    const std::string ps = readFile(dir.file("ps.log"));
    EXPECT_NE(ps.find("--password-file"), std::string::npos) << "the run was never seen among the processes";
    EXPECT_EQ(ps.find(secret), std::string::npos);
    // Not in any file the run could have written: its settings, its temporary folder, its
    // outputs, its log; as UTF-8 or as the UTF-16 the formats hash.
    std::string wide;
    for (char ch : secret) wide += std::string{ch, '\0'};
    for (const char* folder : {"home", "tmp", "out"})
        for (const auto& e : fs::recursive_directory_iterator(dir.file(folder))) {
            if (!e.is_regular_file()) continue;
            const std::string bytes = readFile(e.path().string());
            EXPECT_EQ(bytes.find(secret), std::string::npos) << e.path();
            EXPECT_EQ(bytes.find(wide), std::string::npos) << e.path();
        }
    EXPECT_EQ(readFile(dir.file("run.log")).find(secret), std::string::npos);
}

TEST(ProtectedOracle, ALargeProtectedWorkbookIsStampedInBoundedMemory) {
    TempDir dir;
    makeThreeSheets(dir.file("small.xlsx"));
    // 50 MB of a stored picture that does not compress: the package is as large as its file.
    std::vector<RawEntry> entries;
    for (auto& [name, data] : entriesInOrder(dir.file("small.xlsx"))) entries.push_back({.name = name, .data = data});
    std::string noise(50u << 20, '\0');
    uint64_t x = 88172645463325252ull;
    for (char& ch : noise) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        ch = static_cast<char>(x);
    }
    entries.push_back({.name = "xl/media/noise.bin", .data = std::move(noise), .stored = true});
    writeFile(dir.file("large-plain.xlsx"), buildZip(entries));
    entries.clear();
    protectPackage(dir.file("large-plain.xlsx"), dir.file("large.xlsx"), "geheim", true);
    ASSERT_GT(fs::file_size(dir.file("large.xlsx")), 50u << 20);
    fs::create_directories(dir.file("out"));
    std::ofstream(dir.file("passwords")) << "geheim\n";
    const CommandResult r =
        runCommand("/usr/bin/time -f 'peak %M' " + shellQuote(kBatch) + " --no-settings --left-footer STAMP --output " +
                       shellQuote(dir.file("out")) + " --password-file " + shellQuote(dir.file("passwords")) + " " +
                       shellQuote(dir.file("large.xlsx")),
                   dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    const size_t at = r.out.rfind("peak ");
    ASSERT_NE(at, std::string::npos) << r.out;
    const long peakKb = std::stol(r.out.substr(at + 5));
    std::cout << "peak resident memory stamping a " << fs::file_size(dir.file("large.xlsx")) / 1000000
              << " MB protected workbook: " << peakKb / 1024 << " MB\n";
    // The package is never held whole: a few buffers, whatever its size.
    EXPECT_LT(peakKb, 40 * 1024);
    std::string why;
    ASSERT_TRUE(decrypt(dir.file("out/large.xlsx"), dir.file("decrypted.xlsx"), "geheim", dir.path(), why)) << why;
    const auto zip = readZip(dir.file("decrypted.xlsx"));
    EXPECT_EQ(zip.at("xl/media/noise.bin").data.size(), 50u << 20);
    EXPECT_NE(zip.at("xl/worksheets/sheet1.xml").data.find("STAMP"), std::string::npos);
}

}  // namespace
}  // namespace qm::test::corpus
