// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Quick disconnect over the real key/value files of the core stand-in.
#include <gtest/gtest.h>

#include "kovaafp.h"
#include "temp_root.h"

namespace {

using testing_support::TempRoot;

constexpr char kAfpConf[] = "/etc/afp.conf";

// The file as an administrator leaves it: comments, sections, a CRLF line,
// blanks around the key, and no newline at the end.
constexpr char kAfpConfBefore[] = "# AFP server options\n"
                                  "[Global]\n"
                                  "  disconnect time = 48\n"
                                  "server quantum=303840\r\n"
                                  ";disconnect time= 7\n"
                                  "guest = yes";

// The stored value is the inverse of the flag: quick 1 is written as 0, quick 0 as 48. The key
// line comes back in one fixed form, so "  disconnect time = 48" loses its leading blanks and the
// blank before the equals sign. The line starting with ";" holds the same key but has to stay
// untouched, as do the CRLF ending and the unterminated last line.
TEST(QuickDisconnect, SetRewritesOnlyTheKeyLineAndGetReadsItBack) {
    TempRoot root;
    root.write(kAfpConf, kAfpConfBefore);

    ASSERT_EQ(KOVAAFPDisconnectQuickSet(1), 0);
    EXPECT_EQ(root.read(kAfpConf), "# AFP server options\n"
                                   "[Global]\n"
                                   "disconnect time= 0\n"
                                   "server quantum=303840\r\n"
                                   ";disconnect time= 7\n"
                                   "guest = yes");
    // Get is expected to give 0 or 1, so starting from -1 shows that it really wrote its result.
    int quick = -1;
    ASSERT_EQ(KOVAAFPDisconnectQuickGet(&quick), 0);
    EXPECT_EQ(quick, 1);

    ASSERT_EQ(KOVAAFPDisconnectQuickSet(0), 0);
    EXPECT_EQ(root.read(kAfpConf), "# AFP server options\n"
                                   "[Global]\n"
                                   "disconnect time= 48\n"
                                   "server quantum=303840\r\n"
                                   ";disconnect time= 7\n"
                                   "guest = yes");
    ASSERT_EQ(KOVAAFPDisconnectQuickGet(&quick), 0);
    EXPECT_EQ(quick, 0);
}

// The last line has no newline, so Set has to end it before adding its own; otherwise the two
// would run together as "guest = yesdisconnect time= 0".
TEST(QuickDisconnect, SetAddsTheKeyToAFileWithoutIt) {
    TempRoot root;
    root.write(kAfpConf, "guest = yes");

    ASSERT_EQ(KOVAAFPDisconnectQuickSet(1), 0);
    EXPECT_EQ(root.read(kAfpConf), "guest = yes\ndisconnect time= 0\n");
}

TEST(QuickDisconnect, AnAbsentKeyOrFileReadsAsOn) {
    TempRoot root;
    int quick = -1;
    ASSERT_EQ(KOVAAFPDisconnectQuickGet(&quick), 0) << "no file at all";
    EXPECT_EQ(quick, 1);

    root.write(kAfpConf, "guest = yes\n");
    // Reset, because the 1 left by the first call would let a Get that writes nothing pass.
    quick = -1;
    ASSERT_EQ(KOVAAFPDisconnectQuickGet(&quick), 0) << "no key";
    EXPECT_EQ(quick, 1);
}

TEST(QuickDisconnect, AnUnreadableFileFailsAndLeavesTheResultAlone) {
    TempRoot root;
    // A folder in the file's place cannot be read as a file.
    root.write("/etc/afp.conf/placeholder", "");
    // A value Get does not produce, so that any write on the failing path shows.
    int quick = 7;
    EXPECT_EQ(KOVAAFPDisconnectQuickGet(&quick), -1);
    EXPECT_EQ(quick, 7);
    EXPECT_EQ(KOVAAFPDisconnectQuickSet(1), -1);
}

} // namespace
