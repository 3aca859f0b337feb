// The path helpers on Windows: "\\" separates as "/" does, a drive's "C:" ends a folder, and the
// two separators that start a network share's path stay.
#include <gtest/gtest.h>

#include "auxiliary/paths.h"

using namespace qm::aux;

TEST(Paths, BothSeparatorsAndTheDrive) {
    // The name follows the last '\\' or '/', whichever comes later, or a drive's colon. So
    // 'C:Book1.xlsx' gives 'Book1.xlsx' and 'C:\\' gives an empty name.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C:\\Users\\u\\Book1.xlsx", "Book1.xlsx"},
        {"C:\\out/mixed\\Book1.xlsx", "Book1.xlsx"},
        {"dir\\name.xlsx", "name.xlsx"},
        {"C:Book1.xlsx", "Book1.xlsx"},
        {"C:\\", ""},
        {"\\\\server\\share\\a.xls", "a.xls"},
        {"\\\\?\\C:\\long\\b.xlsb", "b.xlsb"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(FileNameOfPath(path), name) << path;
}

TEST(Paths, PairsOfEitherSeparatorAndANetworkShare) {
    struct Case {
        std::string path, once, twice;
    };
    // Either separator pairs with either, and a pair keeps its first one: '\\/' gives '\\'. Two
    // leading separators mark a share and stay, so three at the start drop to two, while a lone
    // leading one is left as is.
    const std::vector<Case> cases = {
        {"C:\\out\\\\a.xlsx", "C:\\out\\a.xlsx", "C:\\out\\a.xlsx"},
        {"C:\\out\\/a.xlsx", "C:\\out\\a.xlsx", "C:\\out\\a.xlsx"},
        {"C:/out//a.xlsx", "C:/out/a.xlsx", "C:/out/a.xlsx"},
        {"\\\\server\\share\\\\a.xlsx", "\\\\server\\share\\a.xlsx", "\\\\server\\share\\a.xlsx"},
        {"//server/share//a.xlsx", "//server/share/a.xlsx", "//server/share/a.xlsx"},
        {"\\\\\\server", "\\\\server", "\\\\server"},
        {"\\a.xlsx", "\\a.xlsx", "\\a.xlsx"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CollapseBackslashes(c.path), c.once) << c.path;
        EXPECT_EQ(CollapseBackslashes(CollapseBackslashes(c.path)), c.twice) << c.path;
    }
}
