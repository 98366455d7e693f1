// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "core_test_support.h"
#include "kovacore_dev.h"
#include "temp_root.h"

namespace {

using core_test::errorText;
using core_test::lastError;
using testing_support::TempRoot;

// Checks reading and replacing one line of a text file, found by a pattern it contains. Each test
// writes kFile under a fresh TempRoot, calls KORECFileGetLine or KORECFileSetLine, then compares
// the result, the buffer or last error, and the file's bytes. Two tables drive the ordinary cases;
// the single tests cover refusals, where the buffer must come back empty or the file unchanged.
constexpr const char *kFile = "/usr/kova/etc/afpd.conf";
constexpr const char *kMarker = "-nouservol";

// size is what the call is told about the buffer, which may be less than the real array. expected
// is 1 for a line found, 0 for no such line and -1 for a failure; line is the buffer's text
// afterwards.
struct GetCase {
    const char *what;
    const char *content;
    int size;
    int expected;
    const char *line;
};

class LineRead : public testing::TestWithParam<GetCase> {};

TEST_P(LineRead, deliversTheWholeFirstLineWithThePattern) {
    const GetCase &c = GetParam();
    TempRoot root;
    root.write(kFile, c.content);
    char line[64];
    // The filler makes the empty-string rows meaningful: results 0 and -1 must clear the buffer,
    // not merely leave it alone.
    std::strcpy(line, "<untouched>");
    // The function may write up to c.size bytes, so a row with a size above 64 must stop here,
    // before the call.
    ASSERT_LE(c.size, static_cast<int>(sizeof line));
    EXPECT_EQ(KORECFileGetLine(kFile, kMarker, line, c.size, 0), c.expected) << lastError();
    EXPECT_STREQ(line, c.line);
}

// The size counts the closing NUL. "abc -nouservol\n" has 15 characters and fits 16 bytes exactly;
// "abcd -nouservol\n" needs 17 and gives -1 with an empty buffer. "-uservol" does not contain the
// marker, so that row gives 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineRead,
    testing::Values(
        GetCase{"with its newline", "# x\nsrv -nouservol -x\nz\n", 64, 1, "srv -nouservol -x\n"},
        GetCase{"unterminated last line", "a\nsrv -nouservol", 64, 1, "srv -nouservol"},
        GetCase{"carriage return line end", "srv -nouservol\r\nz\r\n", 64, 1, "srv -nouservol\r\n"},
        GetCase{"first of two", "a -nouservol\nb -nouservol\n", 64, 1, "a -nouservol\n"},
        GetCase{"exactly fits", "abc -nouservol\n", 16, 1, "abc -nouservol\n"},
        GetCase{"one byte too long", "abcd -nouservol\n", 16, -1, ""},
        GetCase{"no line holds it", "a -uservol\n", 64, 0, ""},
        GetCase{"empty file", "", 64, 0, ""}),
    [](const testing::TestParamInfo<GetCase> &tested) {
        return core_test::caseName(tested.param.what);
    });

TEST(LineFile, aLineThatDoesNotFitIsNeverCut) {
    TempRoot root;
    // 4 + 2100 + 12 makes 2116 characters, more than the 2048-byte buffer below can take.
    std::string serverLine = "srv " + std::string(2100, 'o') + " -nouservol\n";
    root.write(kFile, serverLine);
    char line[2048];
    EXPECT_EQ(KORECFileGetLine(kFile, kMarker, line, sizeof line, 0), -1);
    EXPECT_EQ(lastError(), errorText(KORECDEV_ERR_DOES_NOT_FIT, "KORECFileGetLine"));
    EXPECT_STREQ(line, "");
}

TEST(LineFile, aLineWithANulByteIsNeverDeliveredCut) {
    TempRoot root;
    // The explicit length of 17 keeps the NUL and what follows it; without it the string would end
    // after "srv". The marker stands behind the NUL, so the line matches, yet a C string could not
    // show it whole.
    root.write(kFile, std::string("srv\0x -nouservol\n", 17));
    char line[64] = "x";
    EXPECT_EQ(KORECFileGetLine(kFile, kMarker, line, sizeof line, 0), -1);
    EXPECT_EQ(lastError(), errorText(KORECDEV_ERR_DOES_NOT_FIT, "KORECFileGetLine"));
    EXPECT_STREQ(line, "");
}

TEST(LineFile, aMissingFileCannotBeRead) {
    TempRoot root;
    char line[64] = "x";
    EXPECT_EQ(KORECFileGetLine(kFile, kMarker, line, sizeof line, 0), -1);
    EXPECT_EQ(lastError(), errorText(KORECDEV_ERR_NOT_FOUND, "KORECFileGetLine"));
    EXPECT_STREQ(line, "");

    EXPECT_EQ(KORECFileSetLine(kFile, kMarker, "srv -nouservol\n", 0), -1);
    EXPECT_EQ(lastError(), errorText(KORECDEV_ERR_NOT_FOUND, "KORECFileSetLine"));
    // Replacing a line needs an existing file; a failed call must not leave a new one behind.
    EXPECT_FALSE(root.exists(kFile)) << "nothing to replace, so nothing is created";
}

// before and after are the whole file, so a row also proves that the neighbouring lines are kept
// byte for byte.
struct SetCase {
    const char *what;
    const char *before;
    const char *newLine;
    const char *after;
};

class LineWrite : public testing::TestWithParam<SetCase> {};

TEST_P(LineWrite, replacesTheLineAndKeepsItsEnd) {
    const SetCase &c = GetParam();
    TempRoot root;
    root.write(kFile, c.before);
    ASSERT_EQ(KORECFileSetLine(kFile, kMarker, c.newLine, 0), 0) << lastError();
    EXPECT_EQ(root.read(kFile), c.after);
    // The listing must name the one file alone, so a replacement leaves no temporary file beside
    // it.
    EXPECT_EQ(root.listFolder("/usr/kova/etc"), "afpd.conf");
}

// The replaced line's own end wins over the end of the new text. "n -nouservol\n" put over a line
// ending in "\r\n" gets "\r\n", and an unterminated last line stays unterminated even when the new
// text brings a newline. The new text need not hold the marker: "\n" leaves an empty line.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineWrite,
    testing::Values(SetCase{"between others", "# c\nold -nouservol -x\nz\n", "srv1 -nouservol -x\n",
                            "# c\nsrv1 -nouservol -x\nz\n"},
                    SetCase{"new text without newline", "old -nouservol\nz\n", "srv1 -nouservol",
                            "srv1 -nouservol\nz\n"},
                    SetCase{"unterminated last line stays so", "a\nold -nouservol",
                            "srv1 -nouservol\n", "a\nsrv1 -nouservol"},
                    SetCase{"carriage return line end with one", "old -nouservol\r\nz\r\n",
                            "n -nouservol\r\n", "n -nouservol\r\nz\r\n"},
                    SetCase{"carriage return line end without", "old -nouservol\r\nz\r\n",
                            "n -nouservol\n", "n -nouservol\r\nz\r\n"},
                    SetCase{"only the first line", "a -nouservol\nb -nouservol\n", "c -nouservol\n",
                            "c -nouservol\nb -nouservol\n"},
                    SetCase{"to an empty line", "a -nouservol\nz\n", "\n", "\nz\n"}),
    [](const testing::TestParamInfo<SetCase> &tested) {
        return core_test::caseName(tested.param.what);
    });

TEST(LineFile, noLineToReplaceFails) {
    TempRoot root;
    root.write(kFile, "a -uservol\n");
    EXPECT_EQ(KORECFileSetLine(kFile, kMarker, "srv -nouservol\n", 0), -1);
    EXPECT_EQ(lastError(), errorText(KORECDEV_ERR_NOT_FOUND, "KORECFileSetLine"));
    EXPECT_EQ(root.read(kFile), "a -uservol\n");
}

TEST(LineFile, aReadLineWrittenBackKeepsTheFile) {
    TempRoot root;
    const std::string content =
        "# afpd\n\"srv\" -transall -nouservol -uamlist uams_dhx.so\n- -noddp\n";
    root.write(kFile, content);
    char line[2048];
    // The line comes back with its newline, which the write below accepts as it is, so a caller
    // can read, edit and write back without trimming.
    ASSERT_EQ(KORECFileGetLine(kFile, kMarker, line, sizeof line, 0), 1);
    ASSERT_EQ(KORECFileSetLine(kFile, kMarker, line, 0), 0) << lastError();
    EXPECT_EQ(root.read(kFile), content);
}

TEST(LineFile, refusesLinesThatWouldAddLines) {
    TempRoot root;
    root.write(kFile, "old -nouservol\n");
    // One line end at the very end is allowed, "\n" or "\r\n". These texts break that with a
    // newline inside, a second line end, or a carriage return that no newline follows.
    for (const char *newLine : {"a\nb -nouservol\n", "a -nouservol\rx", "a -nouservol\n\n",
                                "a -nouservol\r", "a -nouservol\n\r\n"}) {
        EXPECT_EQ(KORECFileSetLine(kFile, kMarker, newLine, 0), -1)
            << testing::PrintToString(newLine);
        // Checked in each round, so every text must be refused as an invalid argument and not for
        // a missing line.
        EXPECT_EQ(lastError(), errorText(KORECDEV_ERR_INVALID_ARGUMENT, "KORECFileSetLine"));
    }
    EXPECT_EQ(root.read(kFile), "old -nouservol\n");
}

TEST(LineFile, refusesBadArguments) {
    TempRoot root;
    root.write(kFile, "old -nouservol\n");
    char line[64];
    EXPECT_EQ(KORECFileGetLine(kFile, "", line, sizeof line, 0), -1);
    // A pattern with a newline could never lie within one line, so it is refused rather than
    // reported as not found.
    EXPECT_EQ(KORECFileGetLine(kFile, "a\nb", line, sizeof line, 0), -1);
    EXPECT_EQ(KORECFileGetLine(kFile, nullptr, line, sizeof line, 0), -1);
    EXPECT_EQ(KORECFileGetLine(kFile, kMarker, nullptr, 64, 0), -1);
    // A buffer of size 0 has no room even for the NUL of an empty result.
    EXPECT_EQ(KORECFileGetLine(kFile, kMarker, line, 0, 0), -1);
    // The last argument is 0 in the calls that succeed; 2 is refused here, and 1 for
    // KORECFileSetLine below.
    EXPECT_EQ(KORECFileGetLine(kFile, kMarker, line, sizeof line, 2), -1);
    EXPECT_EQ(KORECFileGetLine(nullptr, kMarker, line, sizeof line, 0), -1);
    // The error code is compared once, after the last of the seven calls; the earlier ones are
    // checked by their -1 alone.
    EXPECT_EQ(lastError(), errorText(KORECDEV_ERR_INVALID_ARGUMENT, "KORECFileGetLine"));
    EXPECT_EQ(KORECFileSetLine(kFile, "", "x\n", 0), -1);
    EXPECT_EQ(KORECFileSetLine(kFile, kMarker, nullptr, 0), -1);
    // The marker and the text are acceptable here, so the last argument alone causes the refusal.
    EXPECT_EQ(KORECFileSetLine(kFile, kMarker, "x\n", 1), -1);
    EXPECT_EQ(lastError(), errorText(KORECDEV_ERR_INVALID_ARGUMENT, "KORECFileSetLine"));
    EXPECT_EQ(root.read(kFile), "old -nouservol\n");
}

} // namespace
