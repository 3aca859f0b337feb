// Password-protected workbooks: a package (Agile, Standard) and a legacy workbook (RC4, RC4
// through CryptoAPI) opened with a password, stamped, and protected again with the same one;
// the passwords that do not open them and the encryptions that cannot be read refused with
// their sentences. The fixtures are protected by the engine's own encryptor, which the oracle
// tests hold to an independent reader.
#include <gtest/gtest.h>

#include <string>

#include "fixtures/biff8_writer.h"
#include "fixtures/fixtures.h"
#include "fixtures/protected_writer.h"
#include "fixtures/temp_dir.h"
#include "workbook/compound/cfb.h"
#include "workbook/package/encrypted_package.h"
#include "workbook/workbook.h"

namespace qm::wb {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// The password most fixtures are protected with; it has capitals and a non-ASCII letter, and its
// all-lowercase copy in the refusal test must not open the file, so passwords are expected to
// match exactly.
constexpr char kPassword[] = "Grün wie Gras 7";

// Reads one stream, named as a one-element path, from the compound file at `path`; used to compare
// encryption headers and workbook streams before and after a save.
std::string streamOf(const std::string& path, const char* name) {
    return cfb::CompoundFile::open(path).readStream({name});
}

// The package inside a protected file, decrypted with `password`.
std::string decryptedPackage(const std::string& path, const std::string& password) {
    const Passwords passwords({password});
    const auto opened = EncryptedPackage::open(cfb::CompoundFile::open(path), &passwords);
    // The buffer is sized from the decrypted package itself, so read() from offset 0 fills it
    // exactly.
    std::string bytes(static_cast<size_t>(opened->bytes()->size()), '\0');
    opened->bytes()->read(0, bytes.data(), bytes.size());
    return bytes;
}

// One package encryption scheme: `name` labels the test instance and must equal the scheme string
// the saved EncryptionInfo reports, and `agile` picks the scheme the fixture writer protects with.
struct Scheme {
    const char* name;
    bool agile;
};
class ProtectedPackage : public testing::TestWithParam<Scheme> {};
// The name generator makes each instance's suffix the scheme's name, Agile or Standard.
INSTANTIATE_TEST_SUITE_P(Schemes, ProtectedPackage, testing::Values(Scheme{"Agile", true}, Scheme{"Standard", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The password list's first entry is wrong, so the open succeeds only if the passwords are tried
// in turn; the unprotected original gets the same edit so the two saves can be compared byte for
// byte.
TEST_P(ProtectedPackage, IsStampedAsAnUnprotectedOneAndProtectedAgainWithFreshSalts) {
    TempDir dir;
    const std::string plain = dir.file("plain.xlsx"), source = dir.file("source.xlsx");
    test::makeThreeSheets(plain);
    test::protectPackage(plain, source, kPassword, GetParam().agile);

    const Passwords passwords({"not it", kPassword});
    auto book = Workbook::open(source, &passwords);
    book->setHeaderFooter(1, HfPart::LeftFooter, "STAMP");
    book->saveAs(dir.file("out.xlsx"));
    // The unprotected original, stamped identically, gives the reference bytes the decrypted
    // output must equal.
    auto unprotected = Workbook::open(plain);
    unprotected->setHeaderFooter(1, HfPart::LeftFooter, "STAMP");
    unprotected->saveAs(dir.file("plain-out.xlsx"));

    // The package inside is, byte for byte, the stamp of the unprotected one.
    EXPECT_EQ(decryptedPackage(dir.file("out.xlsx"), kPassword), readFile(dir.file("plain-out.xlsx")));
    // Protected again: the password is needed, and the same one opens it.
    EXPECT_THROW(Workbook::open(dir.file("out.xlsx")), Error);
    // The same list reopens the output, so the re-protection used the password that opened the
    // source.
    auto again = Workbook::open(dir.file("out.xlsx"), &passwords);
    EXPECT_EQ(again->headerFooter(1, HfPart::LeftFooter), "STAMP");
    EXPECT_EQ(again->worksheetCount(), 3);
    // With the same scheme and parameters, but fresh salts and keys.
    const std::string before = streamOf(source, "EncryptionInfo"),
                      after = streamOf(dir.file("out.xlsx"), "EncryptionInfo");
    // Fresh salts and keys make the headers differ, while equal size, equal first four bytes and
    // the same scheme name show the layout and parameters were kept.
    EXPECT_NE(before, after);
    EXPECT_EQ(before.size(), after.size());
    EXPECT_EQ(after.substr(0, 4), before.substr(0, 4));  // the version
    EXPECT_STREQ(crypto::PackageCipher::read(after)->scheme(), GetParam().name);
}

// A package protected with the default password opens with no password list at all, and its save
// stays encrypted, as the EncryptedPackage stream found in the output shows.
TEST_P(ProtectedPackage, ExcelsDefaultPasswordOpensItWithoutAsking) {
    TempDir dir;
    const std::string plain = dir.file("plain.xlsx"), source = dir.file("source.xlsx");
    test::makeThreeSheets(plain);
    test::protectPackage(plain, source, kExcelDefaultPassword, GetParam().agile);
    auto book = Workbook::open(source);
    book->setHeaderFooter(2, HfPart::CenterHeader, "Mid");
    book->saveAs(dir.file("out.xlsx"));
    EXPECT_EQ(Workbook::open(dir.file("out.xlsx"))->headerFooter(2, HfPart::CenterHeader), "Mid");
    EXPECT_TRUE(cfb::CompoundFile::open(dir.file("out.xlsx")).find({"EncryptedPackage"}));
}

// Both file kinds are covered, the Agile package and the legacy RC4 workbook, each opened once
// with no passwords and once with only wrong ones.
TEST(ProtectedWorkbook, PasswordsThatDoNotOpenItAreRefusedWithTheirSentences) {
    TempDir dir;
    const std::string plain = dir.file("plain.xlsx"), source = dir.file("source.xlsx");
    test::makeThreeSheets(plain);
    test::protectPackage(plain, source, kPassword, true);
    writeFile(dir.file("legacy.xls"), test::protectedLegacyFile({{.name = "S"}}, kPassword, true));
    struct Case {
        std::string file;
        // nullopt stands for opening with no password list, which the loop passes as a null
        // pointer.
        std::optional<Passwords> passwords;
        ErrorKind kind;
        std::string sentence;
    };
    const Case cases[] = {
        {source, std::nullopt, ErrorKind::Encrypted,
         " is password-protected (encrypted). Remove the password in Excel, save it, and try again."},
        {source, Passwords({"wrong", "grün wie gras 7"}), ErrorKind::WrongPassword,
         " is password-protected (encrypted), and none of the passwords given opens it."},
        {dir.file("legacy.xls"), std::nullopt, ErrorKind::Encrypted,
         " is password-protected (encrypted). Remove the password in Excel, save it, and try again."},
        {dir.file("legacy.xls"), Passwords({"wrong"}), ErrorKind::WrongPassword,
         " is password-protected (encrypted), and none of the passwords given opens it."},
    };
    for (const Case& c : cases) {
        try {
            Workbook::open(c.file, c.passwords ? &*c.passwords : nullptr);
            // Reaching this means the open succeeded, which every case forbids.
            ADD_FAILURE() << c.file << " opened";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), c.kind);
            // The whole message is compared: the path in double quotes, then directly the case's
            // sentence, which starts with a space.
            EXPECT_EQ(std::string(e.what()), "\"" + c.file + "\"" + c.sentence);
        }
    }
}

// Each case rewrites only the EncryptionInfo stream of an Agile-protected copy and opens it with
// the right password, so the refusal can come only from that header; the expected kind tells a
// damaged header from a readable one whose encryption is not supported.
TEST(ProtectedWorkbook, DamagedOrUnreadEncryptionIsRefusedNamingTheFile) {
    TempDir dir;
    const std::string plain = dir.file("plain.xlsx"), source = dir.file("source.xlsx");
    test::makeThreeSheets(plain);
    test::protectPackage(plain, source, kPassword, true);
    const std::string info = streamOf(source, "EncryptionInfo");
    // Returns a copy of the header with the first occurrence of `from` replaced; the check records
    // a failure if the fixture's XML no longer holds that text.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = info;
        const size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return s.replace(at, from.size(), to);
    };
    struct Case {
        const char* what;
        std::string header;
        ErrorKind kind;
        const char* words;
    };
    // The two version cases overwrite the first four bytes and keep the rest; 'not XML' drops the
    // last 20 bytes so the XML descriptor never closes; the salt case puts a '*' in front of the
    // first saltValue's content.
    const Case cases[] = {
        {"cut short", info.substr(0, 6), ErrorKind::Damaged, "its encryption header is cut short"},
        {"unknown version", std::string("\x09\x00\x09\x00", 4) + info.substr(4), ErrorKind::Damaged,
         "unknown version 9.9"},
        {"not XML", info.substr(0, info.size() - 20), ErrorKind::Damaged, "not well-formed XML"},
        {"another cipher", replaced("cipherAlgorithm=\"AES\"", "cipherAlgorithm=\"3DES\""),
         ErrorKind::UnsupportedFormat, "the cipher \"3DES\""},
        {"a key of no AES size", replaced("keyBits=\"256\"", "keyBits=\"100\""), ErrorKind::Damaged,
         "a key of 100 bits"},
        {"a salt that is no base64", replaced("saltValue=\"", "saltValue=\"*"), ErrorKind::Damaged, "saltValue"},
        {"the extensible scheme", std::string("\x04\x00\x03\x00", 4) + info.substr(4), ErrorKind::UnsupportedFormat,
         "extensible"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string damaged = dir.file("damaged.xlsx");
        // Every case writes the same damaged.xlsx, replacing the previous case's file.
        cfb::CompoundFile::open(source).writeWithStreamReplaced(damaged, {"EncryptionInfo"}, c.header);
        const Passwords passwords({kPassword});
        try {
            Workbook::open(damaged, &passwords);
            ADD_FAILURE() << "opened";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), c.kind);
            // Only containment is checked here: the message must name the file in quotes and hold
            // the case's words, wherever they stand.
            EXPECT_NE(std::string(e.what()).find("\"" + damaged + "\""), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
        }
    }
    // A package stream shorter than the size it states.
    const std::string stream = streamOf(source, "EncryptedPackage");
    // The first eight bytes, holding the stated size, are kept, followed by only 4096 bytes of
    // encrypted data, so the stream is shorter than it says.
    cfb::CompoundFile::open(source).writeWithStreamReplaced(dir.file("short.xlsx"), {"EncryptedPackage"},
                                                            stream.substr(0, 8) + stream.substr(8, 4096));
    const Passwords passwords({kPassword});
    // The inner catch checks kind and message and then rethrows, so EXPECT_THROW still sees an
    // Error; an open that returns normally fails EXPECT_THROW.
    EXPECT_THROW(
        {
            try {
                Workbook::open(dir.file("short.xlsx"), &passwords);
            } catch (const Error& e) {
                EXPECT_EQ(e.kind(), ErrorKind::Damaged);
                EXPECT_NE(std::string(e.what()).find("shorter than the size it states"), std::string::npos);
                throw;
            }
        },
        Error);
}

// One legacy scheme: `cryptoApi` false means plain RC4, `keyBits` is the key length handed to the
// fixture writer, and `documentProperties` asks the writer to also encrypt document properties
// under the source's key.
struct LegacyScheme {
    const char* name;
    bool cryptoApi;
    uint32_t keyBits;
    bool documentProperties = false;
};
class ProtectedLegacy : public testing::TestWithParam<LegacyScheme> {};
INSTANTIATE_TEST_SUITE_P(Schemes, ProtectedLegacy,
                         testing::Values(LegacyScheme{"Rc4", false, 128}, LegacyScheme{"CryptoApi40", true, 40},
                                         LegacyScheme{"CryptoApi128", true, 128},
                                         LegacyScheme{"CryptoApiWithDocumentProperties", true, 128, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two 40-row sheets put the second sheet after the first; a longer footer on sheet 1 moves it, so
// reading sheet 2's footer after the save shows its recorded position was updated and its bytes
// still decrypt.
TEST_P(ProtectedLegacy, IsStampedWithItsPositionsAndProtectedAgain) {
    TempDir dir;
    namespace b8 = test::biff8;
    const std::vector<b8::SheetSpec> sheets = {{.name = "First", .header = b8::latin1Text("Head"), .rows = 40},
                                               {.name = "Second", .footer = b8::latin1Text("Foot"), .rows = 40}};
    const std::string source = dir.file("source.xls");
    writeFile(source, test::protectedLegacyFile(sheets, kPassword, GetParam().cryptoApi, GetParam().keyBits,
                                                GetParam().documentProperties));
    const Passwords passwords({kPassword});
    auto book = Workbook::open(source, &passwords);
    EXPECT_EQ(book->headerFooter(1, HfPart::CenterHeader), "Head");
    EXPECT_EQ(book->worksheetName(2), "Second");
    book->setHeaderFooter(1, HfPart::LeftFooter, "A longer stamp that moves the second sheet");
    book->saveAs(dir.file("out.xls"));

    auto again = Workbook::open(dir.file("out.xls"), &passwords);
    EXPECT_EQ(again->headerFooter(1, HfPart::LeftFooter), "A longer stamp that moves the second sheet");
    EXPECT_EQ(again->headerFooter(1, HfPart::CenterHeader), "Head");
    // The second sheet is found where its moved position says, and reads decrypted.
    EXPECT_EQ(again->headerFooter(2, HfPart::CenterFooter), "Foot");
    // Without passwords the saved file must be refused, so the save encrypted it again.
    EXPECT_THROW(Workbook::open(dir.file("out.xls")), Error);
    // The same FILEPASS record, with a fresh salt and verifier.
    const std::string before = streamOf(source, "Workbook"), after = streamOf(dir.file("out.xls"), "Workbook");
    const wb::biff8::StringReader b(before), a(after);
    // The FILEPASS record must sit at the same offset with the same body length in both streams.
    const auto pb = wb::biff8::findFilePass(b), pa = wb::biff8::findFilePass(a);
    ASSERT_TRUE(pb && pa);
    EXPECT_EQ(pa->at, pb->at);
    EXPECT_EQ(pa->length, pb->length);
    // Everything before the record, its four-byte header and the first six bytes of its body are
    // unchanged.
    EXPECT_EQ(after.substr(0, pa->at + 10), before.substr(0, pb->at + 10));
    // Document properties encrypted under the source's key keep it: the salt stays.
    if (GetParam().documentProperties)
        EXPECT_EQ(after.substr(pa->at + 4, pa->length), before.substr(pb->at + 4, pb->length));
    else
        EXPECT_NE(after.substr(pa->at + 4, pa->length), before.substr(pb->at + 4, pb->length));
}

// A BIFF8 and a BIFF5 workbook each carry a 0x002F record of a different body length under their
// own stream names; both must be refused as unsupported with the exact XOR sentence, though no
// password is given.
TEST(ProtectedLegacy, XorObfuscationIsRefusedSayingSo) {
    TempDir dir;
    namespace b8 = test::biff8;
    const std::string biff8 =
        b8::workbookStream({{.name = "S"}}, b8::record(0x002F, std::string("\0\0\x7a\x14\xaf\x83", 6)));
    const std::string biff5 =
        b8::workbookStream({{.name = "S"}}, b8::record(0x002F, std::string("\x7a\x14\xaf\x83", 4)), 1252);
    for (const auto& [file, stream, name] : {std::tuple{"xor8.xls", biff8, "Workbook"}, {"xor5.xls", biff5, "Book"}}) {
        std::string padded = stream;
        // Each stream is zero-padded to 4096 bytes and stored in a version-4 compound file next to
        // a 4096-byte filler stream.
        padded.resize(4096, '\0');
        writeFile(dir.file(file), test::version4File(padded, std::string(4096, 'x'), name));
        try {
            Workbook::open(dir.file(file));
            ADD_FAILURE() << file << " opened";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::UnsupportedFormat);
            EXPECT_EQ(std::string(e.what()), "\"" + dir.file(file) +
                                                 "\" is password-protected, but it is protected with Excel's old XOR "
                                                 "obfuscation, which Quillmarch does not read. Remove the password in "
                                                 "Excel, save it, and try again.");
        }
    }
}

}  // namespace
}  // namespace qm::wb
