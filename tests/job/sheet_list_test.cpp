/*
 * Tests for two steps: splitting a sheet list into items, and turning each item into a sheet
 * position. Splitting breaks at every single space and keeps the empty pieces between them.
 * Conversion reads a plain decimal number, with an optional sign, fraction and exponent. It rounds
 * halves to the even neighbour and accepts only results from -32768 to 32767. Any other item
 * throws SheetListError, whose sentence quotes the item and says whether it was empty, not a
 * number or out of range.
 */
#include <gtest/gtest.h>

#include <optional>

#include "job/sheet_list.h"

using qm::job::sheetListPosition;
using qm::job::splitSheetList;

TEST(SheetList, SplitsAtEverySpaceWithoutTrimming) {
    using V = std::vector<std::string>;
    // An empty list gives no items at all, not one empty item.
    EXPECT_EQ(splitSheetList(""), V{});
    EXPECT_EQ(splitSheetList("1 2 3"), (V{"1", "2", "3"}));
    // Two spaces in a row give an empty item between them, and a lone space gives two.
    EXPECT_EQ(splitSheetList("1  3"), (V{"1", "", "3"}));
    EXPECT_EQ(splitSheetList(" 2 "), (V{"", "2", ""}));
    EXPECT_EQ(splitSheetList(" "), (V{"", ""}));
    // Only the space separates, so a tab stays inside the item.
    EXPECT_EQ(splitSheetList("1\t2"), (V{"1\t2"}));
}

TEST(SheetList, ConvertsItemsLikeTheNumericConversion) {
    struct Case {
        std::string item;
        std::optional<int> position;  // nothing: conversion fails
        std::string error;
    };
    const std::vector<Case> cases = {
        {"1", 1, ""},
        {"+3", 3, ""},
        {"-2", -2, ""},
        {"007", 7, ""},
        {"2.5", 2, ""},
        {"3.5", 4, ""},
        {"-2.5", -2, ""},
        {"0.5", 0, ""},
        {"1.5", 2, ""},
        {"2.51", 3, ""},
        {".5", 0, ""},
        {"3.", 3, ""},
        {"1e2", 100, ""},
        {"25E-1", 2, ""},
        {"1e-400", 0, ""},
        {"32767", 32767, ""},
        {"32767.4", 32767, ""},
        {"-32768", -32768, ""},
        {"-32768.5", -32768, ""},
        {"32767.5", std::nullopt, "The sheet list item \"32767.5\" is out of range."},
        {"40000", std::nullopt, "The sheet list item \"40000\" is out of range."},
        {"-32769", std::nullopt, "The sheet list item \"-32769\" is out of range."},
        {"1e999", std::nullopt, "The sheet list item \"1e999\" is out of range."},
        {"", std::nullopt, "The sheet list item \"\" is empty."},
        {"abc", std::nullopt, "The sheet list item \"abc\" is not a number."},
        {"Sheet1", std::nullopt, "The sheet list item \"Sheet1\" is not a number."},
        {"1a", std::nullopt, "The sheet list item \"1a\" is not a number."},
        {"1,5", std::nullopt, "The sheet list item \"1,5\" is not a number."},
        {"0x10", std::nullopt, "The sheet list item \"0x10\" is not a number."},
        {"inf", std::nullopt, "The sheet list item \"inf\" is not a number."},
        {"nan", std::nullopt, "The sheet list item \"nan\" is not a number."},
        {"1e", std::nullopt, "The sheet list item \"1e\" is not a number."},
        {".", std::nullopt, "The sheet list item \".\" is not a number."},
        {"-", std::nullopt, "The sheet list item \"-\" is not a number."},
        {"--1", std::nullopt, "The sheet list item \"--1\" is not a number."},
        {"\t1", std::nullopt, "The sheet list item \"\t1\" is not a number."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("item \"" + c.item + "\"");
        if (c.position) {
            EXPECT_EQ(sheetListPosition(c.item), *c.position);
        } else {
            // Any return from the call means a refused item was wrongly converted, so it is
            // recorded as a failure.
            try {
                sheetListPosition(c.item);
                ADD_FAILURE() << "converted";
            } catch (const qm::job::SheetListError& e) {
                EXPECT_EQ(std::string(e.what()), c.error);
            }
        }
    }
}
