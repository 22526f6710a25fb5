/*
 * Checks reading and writing of INI settings files in a scratch folder. A missing file, section,
 * key or value yields the caller's default. Section and key names match in any case with blanks
 * trimmed, and the first match wins. Writes create the file, replace keys in place, and keep
 * comments, blank lines and CRLF endings. Names or values that would break the line layout are
 * refused, leaving the file byte-for-byte unchanged.
 */
#include "platform/Ini.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace reel {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(Ini, MissingFileSectionOrKeyGivesTheDefault) {
    TempDir dir;
    const std::string file = dir.file("setting.ini");
    // The default is passed through untouched, as -5 shows.
    EXPECT_EQ(IniReadInt(file, "SETTING", "DEFULTID", 0), 0);
    EXPECT_EQ(IniReadInt(file, "SETTING", "DEFULTID", -5), -5);
    // A read of a missing file must leave it missing.
    EXPECT_FALSE(std::filesystem::exists(file)) << "reading must not create the file";

    // DEFULTID exists only under [OTHER], and "EMPTY=" has an empty value, which also counts as
    // missing.
    ASSERT_TRUE(WriteFile(file, "[OTHER]\nDEFULTID=9\n[SETTING]\nX=1\nEMPTY=\n"));
    EXPECT_EQ(IniReadInt(file, "SETTING", "DEFULTID", 7), 7);  // key only in another section
    EXPECT_EQ(IniReadInt(file, "NOPE", "X", 7), 7);
    EXPECT_EQ(IniReadInt(file, "SETTING", "EMPTY", 7), 7);
}

TEST(Ini, ReadsValuesAndNamesTheWayTheOldCallDid) {
    TempDir dir;
    const std::string file = dir.file("a.ini");
    ASSERT_TRUE(WriteFile(file,
                          "; comment = 5\n"
                          "top=1\n"
                          "  [ Setting ]  \n"
                          "  DefultId  =  42  \n"
                          "Neg=-3\n"
                          "Text=abc\n"
                          "Tail=17px\n"
                          "Quoted=\"12\"\n"
                          "Twice=1\n"
                          "twice=2\n"
                          "[setting]\n"
                          "Later=5\n"));
    // One lookup: section and key names and the integer expected back.
    struct Case {
        const char* section;
        const char* key;
        int expected;
    } cases[] = {
        {"SETTING", "DEFULTID", 42},  // names without regard to case, blanks trimmed
        {"setting", "defultid", 42},
        {"SETTING", "Neg", -3},
        {"SETTING", "Text", 0},        // not a number reads as 0
        {"SETTING", "Tail", 17},       // leading digits
        {"SETTING", "Quoted", 12},
        {"SETTING", "TWICE", 1},       // first key wins
        {"SETTING", "Later", -1},      // only the first matching section counts
        {"SETTING", "; comment", -1},
    };
    // The default here is -1, so it tells "not found" apart from a present value that reads as 0.
    // For example, "Text=abc" gives 0, while "Later=5" gives -1 because only the first [setting]
    // section is read. "top=1" lies before any section and so belongs to none.
    for (const Case& c : cases)
        EXPECT_EQ(IniReadInt(file, c.section, c.key, -1), c.expected) << c.key;
    // The string read returns the raw value that the integer read turned into 0.
    EXPECT_EQ(IniReadString(file, "Setting", "Text"), "abc");
}

TEST(Ini, WriteCreatesTheFileAndReadsBack) {
    TempDir dir;
    const std::string file = dir.file("setting.ini");
    ASSERT_TRUE(IniWriteString(file, "SETTING", "DEFULTID", "3"));
    ASSERT_TRUE(IniWriteString(file, "SETTING", "DEFULTSUBID", "32828"));
    // A new file gets sections and keys in the order written, with LF endings.
    EXPECT_EQ(ReadFile(file), "[SETTING]\nDEFULTID=3\nDEFULTSUBID=32828\n");
    EXPECT_EQ(IniReadInt(file, "setting", "defultsubid", 0), 32828);

    // Names given in lower case replace the existing DEFULTID instead of adding a second key. The
    // other key is left as it was.
    ASSERT_TRUE(IniWriteString(file, "setting", "defultid", "12"));  // replaces, any case
    EXPECT_EQ(IniReadInt(file, "SETTING", "DEFULTID", 0), 12);
    EXPECT_EQ(IniReadInt(file, "SETTING", "DEFULTSUBID", 0), 32828);
}

TEST(Ini, WriteKeepsEverythingElseInTheFile) {
    TempDir dir;
    const std::string file = dir.file("keep.ini");
    ASSERT_TRUE(WriteFile(file,
                          "; kept comment\r\n"
                          "[Window]\r\n"
                          "Left=10\r\n"
                          "\r\n"
                          "[Setting]\r\n"
                          "Other=x\r\n"
                          "DefultId = 1\r\n"
                          "; trailing comment\r\n"
                          "\r\n"
                          "[Last]\r\n"
                          "Z=9\r\n"));
    // Two keys in one call. The existing "DefultId = 1" is rewritten in place as "DEFULTID=3", in
    // the caller's spelling and without blanks. The new key goes after the section's last
    // non-blank line, past the trailing comment but before the blank line, with the file's CRLF
    // ending.
    ASSERT_TRUE(IniWriteStrings(file, "SETTING", {{"DEFULTID", "3"}, {"DEFULTSUBID", "32828"}}));
    EXPECT_EQ(ReadFile(file),
              "; kept comment\r\n"
              "[Window]\r\n"
              "Left=10\r\n"
              "\r\n"
              "[Setting]\r\n"
              "Other=x\r\n"
              "DEFULTID=3\r\n"
              "; trailing comment\r\n"
              "DEFULTSUBID=32828\r\n"
              "\r\n"
              "[Last]\r\n"
              "Z=9\r\n");

    // A section the file lacks is added, and the earlier contents still read back.
    ASSERT_TRUE(IniWriteString(file, "New", "K", "v"));
    EXPECT_EQ(IniReadString(file, "NEW", "k"), "v");
    EXPECT_EQ(IniReadInt(file, "Window", "Left", 0), 10);

    // Only the result is left behind: no temporary files.
    int entries = 0;
    // A scan of the folder finds only keep.ini, so no temporary file outlived a write.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        ++entries;
        EXPECT_EQ(e.path().filename(), "keep.ini");
    }
    EXPECT_EQ(entries, 1);
}

// Each case puts a newline, CR, '=', brackets or an empty name where it would break the file's
// lines.
TEST(Ini, RefusesWhatCannotBeStoredAndLeavesTheFileAlone) {
    TempDir dir;
    const std::string file = dir.file("s.ini");
    const std::string before = "[SETTING]\nA=1\n";
    ASSERT_TRUE(WriteFile(file, before));
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"SETTING", "A", "1\n[Injected]"},
        {"SETTING", "A=B", "1"},
        {"SETTING", "", "1"},
        {"SETTING", "[B]", "1"},
        {"SET]TING", "A", "1"},
        {"", "A", "1"},
        {"SETTING", "A\r", "1"},
    };
    for (const Case& c : cases) EXPECT_FALSE(IniWriteString(file, c.section, c.key, c.value)) << c.key;
    EXPECT_EQ(ReadFile(file), before);

    // A missing parent folder makes the write fail; the folders are not created.
    EXPECT_FALSE(IniWriteString(dir.file("no/such/folder/s.ini"), "SETTING", "A", "1"));
}

}  // namespace
}  // namespace reel
