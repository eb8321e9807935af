/*
 * Checks MatchesMask against a table of names and masks, covering wildcards, character sets and
 * case folding in Latin and Cyrillic.
 */
#include "platform/FileMask.h"

#include <gtest/gtest.h>

using namespace cu;

TEST(FileMask, MatchesTheWindowsRules) {
    // "*.*" also matches a name without a dot. "?" takes one character, not one byte: it covers
    // the two-byte "С" of "Справка.txt". A "]" straight after "[" belongs to the set, and an
    // unclosed "[" stands for itself. "*abd" on "abcabd" must try again after its first "ab" fails
    // at "c". Case is folded, but "ё" and "е" stay different letters.
    struct Case {
        const char* name;
        const char* mask;
        bool match;
    } cases[] = {
        {"MainController.exe", "MAINCONTROLLER.EXE", true},
        {"a.ocx", "*.OCX", true},
        {"a.ocx.bak", "*.OCX", false},
        {"README", "*.*", true},
        {"README", "*", true},
        {"", "*", true},
        {"", "?", false},
        {"ab", "a?", true},
        {"a", "a?", false},
        {"Справка.txt", "?правка.*", true},
        {"СПРАВКА.TXT", "справка.txt", true},
        {"x1.bpl", "x[0-9].bpl", true},
        {"xa.bpl", "x[0-9].bpl", false},
        {"xa.bpl", "x[!0-9].bpl", true},
        {"x].txt", "x[]].txt", true},
        {"x[.txt", "x[.txt", true},
        {"abcabd", "*abd", true},
        {"aXbXc", "a*b*c", true},
        {"aXbXd", "a*b*c", false},
        {"killcache.bat", "KILLCACHE.BAT", true},
        // A plain ending after "*", also with letters of both alphabets.
        {"ОТЧЁТ.FRX", "*чёт.frx", true},
        {"отчет.frx", "*чёт.frx", false},
        {"a.frx", "*.frx", true},
        {".frx", "*.frx", true},
        {"frx", "*.frx", false},
        {"", "", true},
        {"a", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
}
