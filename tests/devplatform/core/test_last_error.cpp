// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "core_test_support.h"
#include "kovacore_dev.h"
#include "temp_root.h"

namespace {

// Checks the record of the last error that the library keeps: a code, a file name and a line, set
// by KORECErrSetEx and read back through three getters. The tests store a record, disturb
// something around it, such as the caller's buffer, another thread or a later successful call, and
// then read it again.
TEST(LastError, recordsCodeFileAndLine) {
    KORECErrSetEx(0x0D00, "afputil_set_zone", 24);
    EXPECT_EQ(KORECErrGet(), 0x0D00);
    EXPECT_STREQ(KORECErrGetFile(), "afputil_set_zone");
    EXPECT_EQ(KORECErrGetLine(), 24);
}

TEST(LastError, keepsItsOwnCopyOfTheFileName) {
    char file[32] = "afputil_zone_get";
    KORECErrSetEx(0x0200, file, 41);
    // Overwriting the caller's buffer shows whether the record kept a pointer or the text itself.
    std::strcpy(file, "overwritten");
    EXPECT_STREQ(KORECErrGetFile(), "afputil_zone_get");
}

TEST(LastError, aLongFileNameIsCutNotOverrun) {
    std::string longName(1000, 'f');
    KORECErrSetEx(0x0500, longName.c_str(), 65);
    std::string stored = KORECErrGetFile();
    EXPECT_FALSE(stored.empty());
    EXPECT_LT(stored.size(), longName.size());
    // The stored name must be a true prefix of the long one, so it is cut at its end and not
    // altered.
    EXPECT_EQ(longName.compare(0, stored.size(), stored), 0);
    KORECErrSetEx(0x0500, nullptr, 65);
    EXPECT_STREQ(KORECErrGetFile(), "");
}

TEST(LastError, eachThreadHasItsOwn) {
    KORECErrSetEx(0x0400, "main", 1);
    int otherCode = 0;
    std::string otherFile;
    std::thread other([&] {
        otherCode = KORECErrGet();
        KORECErrSetEx(0x0500, "other", 2);
        otherFile = KORECErrGetFile();
    });
    // The thread writes otherCode and otherFile by reference, so they may be read only after the
    // join.
    other.join();
    EXPECT_EQ(otherCode, 0) << "a new thread starts without an error";
    EXPECT_EQ(otherFile, "other");
    EXPECT_EQ(KORECErrGet(), 0x0400);
    EXPECT_STREQ(KORECErrGetFile(), "main");
    EXPECT_EQ(KORECErrGetLine(), 1);
}

TEST(LastError, aFailingEntryRecordsItsNameAndASuccessKeepsTheError) {
    testing_support::TempRoot root;
    EXPECT_EQ(KORECFileSetLine("/etc/missing.conf", "x", "y\n", 0), -1);
    EXPECT_EQ(core_test::lastError(),
              core_test::errorText(KORECDEV_ERR_NOT_FOUND, "KORECFileSetLine"));
    EXPECT_EQ(KORECErrGetLine(), 0);
    root.write("/etc/present.conf", "k=v\n");
    char value[8];
    // The buffer holds "v" with its NUL, and the result 1 proves a success before the old code is
    // read again.
    ASSERT_EQ(KORECFileGetKeyValue("/etc/present.conf", "k", value, sizeof value, 0), 1);
    EXPECT_EQ(KORECErrGet(), KORECDEV_ERR_NOT_FOUND);
}

} // namespace
