// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core_test_support.h"
#include "kovacore_dev.h"
#include "temp_root.h"

namespace {

using core_test::errorText;
using core_test::lastError;
using testing_support::TempRoot;

constexpr const char *kFile = "/etc/test.conf";
// Put into the buffer before a read. Finding it afterwards proves that the call wrote nothing,
// which an empty buffer could not tell from an empty value.
constexpr const char *kUntouched = "<untouched>";

struct ReadCase {
    // Turned into the test name by caseName, so two rows need different texts.
    const char *what;
    const char *content;
    const char *key;
    // 1 when the key is found, 0 when it is not. Failures, which give -1, have their own tests
    // below.
    int expected;
    const char *value; // kUntouched: the buffer keeps what it held
};

class KeyValueRead : public testing::TestWithParam<ReadCase> {};

TEST_P(KeyValueRead, findsTheKeyLineAndItsValue) {
    const ReadCase &c = GetParam();
    TempRoot root;
    root.write(kFile, c.content);
    char value[64];
    // Filled before the call, so that rows expecting 0 can check that the buffer was left alone.
    std::strcpy(value, kUntouched);
    EXPECT_EQ(KORECFileGetKeyValue(kFile, c.key, value, sizeof value, 0), c.expected)
        << lastError();
    EXPECT_STREQ(value, c.value);
}

// The key is the whole text before the first equals sign, without the blanks around it, so key=a=b
// gives a=b. Blanks around the value go first and then one pair of outer quotes, so key=" a "
// gives a with a blank on each side. A quote without its partner stays. Lines that begin with #, ;
// or [ hold no key, even after blanks in the case of a comment.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyValueRead,
    testing::Values(
        ReadCase{"quoted value", "AppleTalk=\"yes\"\n", "AppleTalk", 1, "yes"},
        ReadCase{"blanks around equals", "disconnect time = 0\n", "disconnect time", 1, "0"},
        ReadCase{"tabs around key and value", "\tkey\t=\tvalue\t\n", "key", 1, "value"},
        ReadCase{"empty value", "key=\n", "key", 1, ""},
        ReadCase{"empty quoted value", "key=\"\"\n", "key", 1, ""},
        ReadCase{"only the outer quotes go", "key=\"a\"b\"\n", "key", 1, "a\"b"},
        ReadCase{"a lone quote stays", "key=\"open\n", "key", 1, "\"open"},
        ReadCase{"blanks inside quotes stay", "key=\" a \"\n", "key", 1, " a "},
        ReadCase{"later equals signs are value", "key=a=b\n", "key", 1, "a=b"},
        ReadCase{"first of two lines", "key=1\nkey=2\n", "key", 1, "1"},
        ReadCase{"hash comment is no key", "# key=1\nkey=2\n", "key", 1, "2"},
        ReadCase{"indented comment is no key", "  # key=1\n", "key", 0, kUntouched},
        ReadCase{"semicolon comment is no key", ";key=1\n", "key", 0, kUntouched},
        ReadCase{"section line is no key", "[key=1]\n", "key", 0, kUntouched},
        ReadCase{"section between keys", "[global]\nkey=3\n", "key", 1, "3"},
        ReadCase{"longer key does not match", "keys=1\nkey=2\n", "key", 1, "2"},
        ReadCase{"key inside another does not match", "my key=1\n", "key", 0, kUntouched},
        ReadCase{"letter case counts", "Key=1\n", "key", 0, kUntouched},
        ReadCase{"carriage return belongs to the line end", "key=1\r\nnext=2\r\n", "key", 1, "1"},
        ReadCase{"unterminated last line", "a=1\nkey=last", "key", 1, "last"},
        ReadCase{"line without equals", "key\nkey 1\n", "key", 0, kUntouched},
        ReadCase{"absent key", "other=1\n", "key", 0, kUntouched},
        ReadCase{"empty file", "", "key", 0, kUntouched}),
    [](const testing::TestParamInfo<ReadCase> &tested) {
        return core_test::caseName(tested.param.what);
    });

TEST(KeyValueFile, aMissingFileReadsAsAnAbsentKey) {
    TempRoot root;
    char value[16] = "keep";
    // 0 and not -1: a caller can treat a file that was never created like one that lacks the key.
    EXPECT_EQ(KORECFileGetKeyValue(kFile, "key", value, sizeof value, 0), 0);
    EXPECT_STREQ(value, "keep");
}

TEST(KeyValueFile, aValueMustFitWithItsTerminator) {
    TempRoot root;
    root.write(kFile, "short=123\nlong=1234\n");
    // Room for three characters and the terminator: 123 just fits, while 1234 would need five
    // bytes.
    char value[4];
    EXPECT_EQ(KORECFileGetKeyValue(kFile, "short", value, sizeof value, 0), 1);
    EXPECT_STREQ(value, "123");

    EXPECT_EQ(KORECFileGetKeyValue(kFile, "long", value, sizeof value, 0), -1);
    EXPECT_EQ(lastError(), errorText(KORECDEV_ERR_DOES_NOT_FIT, "KORECFileGetKeyValue"));
    // The buffer still held 123 from the first read, so the empty string shows that the failing
    // call cleared it. An absent key, in contrast, leaves the buffer as it was.
    EXPECT_STREQ(value, "") << "no cut value";
}

TEST(KeyValueFile, aValueWithANulByteIsNeverDeliveredCut) {
    TempRoot root;
    // The length carries the NUL into the file: six bytes for key=ab, the NUL, two for cd and the
    // newline make 10.
    root.write(kFile, std::string("key=ab\0cd\n", 10));
    char value[16] = "x";
    // The five bytes would fit into 16, but a C string ends at the NUL, and the caller would take
    // ab for the whole value. The read therefore fails as if the value did not fit.
    EXPECT_EQ(KORECFileGetKeyValue(kFile, "key", value, sizeof value, 0), -1);
    EXPECT_EQ(lastError(), errorText(KORECDEV_ERR_DOES_NOT_FIT, "KORECFileGetKeyValue"));
}

TEST(KeyValueFile, anUnreadableFileFails) {
    TempRoot root;
    ::mkdir(root.at("/etc").c_str(), 0755);
    ::mkdir(root.at(kFile).c_str(), 0755); // a folder where the file should be
    char value[16];
    // Must differ from the 0 of a missing file, or a caller would take a read error for an absent
    // key. A folder fails to read even for root, which permission bits would not stop.
    EXPECT_EQ(KORECFileGetKeyValue(kFile, "key", value, sizeof value, 0), -1);
    EXPECT_EQ(lastError(), errorText(KORECDEV_ERR_READ, "KORECFileGetKeyValue"));
}

TEST(KeyValueFile, readsRefuseBadArguments) {
    TempRoot root;
    root.write(kFile, "key=1\n");
    char value[16];
    EXPECT_EQ(KORECFileGetKeyValue(nullptr, "key", value, sizeof value, 0), -1);
    EXPECT_EQ(KORECFileGetKeyValue(kFile, nullptr, value, sizeof value, 0), -1);
    EXPECT_EQ(KORECFileGetKeyValue(kFile, "key", nullptr, 16, 0), -1);
    // A size of 0 leaves no room even for the terminator. The size is signed, so a negative one
    // must be refused too and not taken for a huge buffer.
    EXPECT_EQ(KORECFileGetKeyValue(kFile, "key", value, 0, 0), -1);
    EXPECT_EQ(KORECFileGetKeyValue(kFile, "key", value, -1, 0), -1);
    // The last argument is 0 in all the other reads here; 1 is refused.
    EXPECT_EQ(KORECFileGetKeyValue(kFile, "key", value, sizeof value, 1), -1);
    EXPECT_EQ(lastError(), errorText(KORECDEV_ERR_INVALID_ARGUMENT, "KORECFileGetKeyValue"));
}

struct WriteCase {
    const char *what;
    // An empty string is not the same as nullptr: it makes an existing file of no bytes.
    const char *before; // nullptr: no file
    const char *key;
    const char *value;
    // A printf-like pattern for the line, taking the key first and then the value.
    const char *format;
    // The whole file byte by byte, so a change to any other line fails the test as well.
    const char *after;
};

class KeyValueWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(KeyValueWrite, changesOnlyTheKeyLine) {
    const WriteCase &c = GetParam();
    TempRoot root;
    if (c.before != nullptr) {
        root.write(kFile, c.before);
    } else {
        ::mkdir(root.at("/etc").c_str(), 0755);
    }
    ASSERT_EQ(KORECFileSetKeyValue(kFile, c.key, c.value, c.format), 0) << lastError();
    EXPECT_EQ(root.read(kFile), c.after);
    EXPECT_EQ(root.listFolder("/etc"), "test.conf") << "no temporary file left";
}

// A line that is replaced keeps its own end, whatever the format says: k=1\r\n becomes k=9\r\n,
// and an unterminated last line stays unterminated. An appended line has no end to keep, so it
// gets a newline even from a format without one, and the file gets one before it if its last line
// was open: a=1 becomes a=1\nk=v\n. The value is inserted as plain text, so %s%n in it is not read
// as a conversion.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyValueWrite,
    testing::Values(
        WriteCase{"replaces the line between others", "a=1\ndisconnect time = 0\nb=2\n",
                  "disconnect time", "48", "%s= %s\n", "a=1\ndisconnect time= 48\nb=2\n"},
        WriteCase{"quoted format", "AppleTalk=\"yes\"\n", "AppleTalk", "no", "%s=\"%s\"\n",
                  "AppleTalk=\"no\"\n"},
        WriteCase{"appends a missing key", "a=1\n", "k", "v", "%s=\"%s\"\n", "a=1\nk=\"v\"\n"},
        WriteCase{"appends after a newline it adds", "a=1", "k", "v", "%s=%s\n", "a=1\nk=v\n"},
        WriteCase{"empty file", "", "k", "v", "%s=%s\n", "k=v\n"},
        WriteCase{"missing file is created", nullptr, "k", "v", "%s=%s\n", "k=v\n"},
        WriteCase{"only the first line of the key", "k=1\nk=2\n", "k", "9", "%s=%s\n",
                  "k=9\nk=2\n"},
        WriteCase{"comments and sections stay", "# k=1\n[s]\nk=2\n", "k", "9", "%s=%s\n",
                  "# k=1\n[s]\nk=9\n"},
        WriteCase{"carriage return line end stays", "k=1\r\nb=2\r\n", "k", "9", "%s=%s\n",
                  "k=9\r\nb=2\r\n"},
        WriteCase{"unterminated last line stays so", "a=1\nk=1", "k", "9", "%s=%s\n", "a=1\nk=9"},
        WriteCase{"a format without line end keeps the line's", "k=1\nb=2\n", "k", "9", "%s=%s",
                  "k=9\nb=2\n"},
        WriteCase{"an appended line always ends", "", "k", "9", "%s=%s", "k=9\n"},
        WriteCase{"doubled percent is one", "", "k", "9", "%s=%s%%\n", "k=9%\n"},
        WriteCase{"percent in the value is text", "", "k", "%s%n", "%s=%s\n", "k=%s%n\n"},
        WriteCase{"empty value", "k=1\n", "k", "", "%s=%s\n", "k=\n"}),
    [](const testing::TestParamInfo<WriteCase> &tested) {
        return core_test::caseName(tested.param.what);
    });

TEST(KeyValueFile, aWrittenValueReadsBack) {
    TempRoot root;
    root.write(kFile, "# settings\n");
    // The first round appends the key and the later ones replace that line. Reading drops the
    // quotes and the blanks that the formats add, so each of them gives back 48.
    for (const char *format : {"%s=\"%s\"\n", "%s= %s\n", "%s = %s\n"}) {
        ASSERT_EQ(KORECFileSetKeyValue(kFile, "disconnect time", "48", format), 0) << format;
        // New and empty in each round, so that the 48 of an earlier format cannot satisfy the
        // check.
        char value[16] = {};
        EXPECT_EQ(KORECFileGetKeyValue(kFile, "disconnect time", value, sizeof value, 0), 1)
            << format;
        EXPECT_STREQ(value, "48") << format;
    }
}

TEST(KeyValueFile, aCreatedFileHasMode0644WhateverTheUmask) {
    TempRoot root;
    ::mkdir(root.at("/etc").c_str(), 0755);
    // This umask would cut a mode of 0644 down to 0600 at creation, so the check below passes only
    // if the mode is set independently of it.
    mode_t previous = ::umask(077);
    // The result is checked only after the umask is restored. The umask belongs to the whole
    // process, and a failed ASSERT would leave the test with 077 still in force for later ones.
    int result = KORECFileSetKeyValue(kFile, "k", "v", "%s=%s\n");
    ::umask(previous);
    ASSERT_EQ(result, 0) << lastError();
    struct stat info;
    ASSERT_EQ(::stat(root.at(kFile).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

struct Refusal {
    const char *key;
    const char *value;
    const char *format;
};

class KeyValueRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(KeyValueRefusal, leavesTheFileAsItWas) {
    const Refusal &c = GetParam();
    TempRoot root;
    root.write(kFile, "k=1\n");
    EXPECT_EQ(KORECFileSetKeyValue(kFile, c.key, c.value, c.format), -1);
    EXPECT_EQ(lastError(), errorText(KORECDEV_ERR_INVALID_ARGUMENT, "KORECFileSetKeyValue"));
    // The refused key is the one the file holds in most rows, so a line written in spite of the
    // error would show here.
    EXPECT_EQ(root.read(kFile), "k=1\n");
}

// A value must stay on its line: a\nevil=1 would add a second line that sets the key evil. A
// carriage return at the end would read back as part of the line end and be lost.
INSTANTIATE_TEST_SUITE_P(Values, KeyValueRefusal,
                         testing::Values(Refusal{"k", "a\nevil=1", "%s=%s\n"},
                                         Refusal{"k", "a\r", "%s=%s\n"},
                                         Refusal{"k", nullptr, "%s=%s\n"}));

// A key is refused when its line would not read back as that key: a=b would be found as a, a key
// with outer blanks loses them, and a line that starts with #, ; or [ holds no key at all. An
// empty or null key names nothing.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyValueRefusal,
    testing::Values(Refusal{"", "v", "%s=%s\n"}, Refusal{"a=b", "v", "%s=%s\n"},
                    Refusal{"k\n", "v", "%s=%s\n"}, Refusal{"k\r", "v", "%s=%s\n"},
                    Refusal{" k", "v", "%s=%s\n"}, Refusal{"k\t", "v", "%s=%s\n"},
                    Refusal{"#k", "v", "%s=%s\n"}, Refusal{";k", "v", "%s=%s\n"},
                    Refusal{"[k]", "v", "%s=%s\n"}, Refusal{nullptr, "v", "%s=%s\n"}));

// A format needs exactly two %s and may hold no other conversion except %%, so a lone percent at
// the end is refused. A line break is allowed only once and only at the end, because the format
// must make a single line.
INSTANTIATE_TEST_SUITE_P(
    Formats, KeyValueRefusal,
    testing::Values(Refusal{"k", "v", "%s\n"}, Refusal{"k", "v", "%s=%s=%s\n"},
                    Refusal{"k", "v", "%d=%s\n"}, Refusal{"k", "v", "%s=%n%s\n"},
                    Refusal{"k", "v", "%s=%s%"}, Refusal{"k", "v", "%s=%s\nx=1\n"},
                    Refusal{"k", "v", "%s=%s\n\n"}, Refusal{"k", "v", "%s=\r%s\n"},
                    Refusal{"k", "v", nullptr}));

} // namespace
