// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The Time Machine share and the AFP page over the stored settings of the stand-in.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "kovaafp.h"
#include "temp_root.h"

namespace {

using testing_support::TempRoot;

constexpr char kSettings[] = "/etc/kova/timemachine.conf";
constexpr int kShareBufferSize = 492;

// Settings of other protocols and limits around the AFP lines.
constexpr char kOtherSettingsHead[] = "# Time Machine targets\nsmb_enabled=yes\nsmb_share=Mac\n";
// The AFP lines sit between the head and this tail, so a store that moved them to the end of the
// file would fail the comparison.
constexpr char kOtherSettingsTail[] = "size_limit_gb=500\n";

// Builds the complete expected file, so a lost, reordered or altered line of the other settings
// shows up too. The argument brings its own line ends: "afp_enabled=no\n" stands as one full line
// before the size limit.
std::string settingsWithAfp(const std::string &afpLines) {
    return kOtherSettingsHead + afpLines + kOtherSettingsTail;
}

// 1 and the share, 0 and "<none>", or -1 and "<failed>".
std::string currentShare(int *result = nullptr) {
    char buffer[kShareBufferSize] = "<none>";
    int got = KOVAAFPTimeMachineGet(buffer, sizeof buffer);
    if (result != nullptr) {
        *result = got;
    }
    return got < 0 ? "<failed>" : buffer;
}

// Stores replace the file by rename, so an unchanged inode means nothing was stored.
ino_t inodeOf(const TempRoot &root, const char *fixedPath) {
    struct stat info = {};
    // A file that cannot be looked up gives 0.
    return ::stat(root.at(fixedPath).c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST(TimeMachine, SetGetAndDelWorkOnTheStoredShareAndKeepOtherSettings) {
    TempRoot root;
    // AFP starts off with a share still stored, so the get has to judge by the switch and not just
    // by the presence of a name.
    root.write(kSettings, settingsWithAfp("afp_enabled=no\nafp_share=Old\n"));
    int result = -1;
    EXPECT_EQ(currentShare(&result), "<none>") << "AFP off hides the stored share";
    EXPECT_EQ(result, 0);

    // Without an old name the set applies whatever is stored: it turns the switch on and replaces
    // "Old" in its own line.
    ASSERT_EQ(KOVAAFPTimeMachineSet(nullptr, "Backups"), 0);
    EXPECT_EQ(root.read(kSettings), settingsWithAfp("afp_enabled=yes\nafp_share=Backups\n"));
    EXPECT_EQ(currentShare(&result), "Backups");
    EXPECT_EQ(result, 1);

    // The old share is matched without regard to case; any other name changes nothing.
    ASSERT_EQ(KOVAAFPTimeMachineSet("bACKUPS", "Archiv"), 0);
    EXPECT_EQ(currentShare(), "Archiv");
    // The current share is "Archiv" by now, so the old name no longer matches. The call still
    // returns 0, which means success alone does not tell whether anything changed.
    ASSERT_EQ(KOVAAFPTimeMachineSet("Backups", "Elsewhere"), 0);
    EXPECT_EQ(currentShare(), "Archiv");
    ASSERT_EQ(KOVAAFPTimeMachineDel("Elsewhere"), 0);
    EXPECT_EQ(currentShare(), "Archiv");

    ASSERT_EQ(KOVAAFPTimeMachineDel("ARCHIV"), 0);
    EXPECT_EQ(currentShare(&result), "<none>");
    EXPECT_EQ(result, 0);
    // Deleting removes the afp_share line altogether as well as switching AFP off.
    EXPECT_EQ(root.read(kSettings), settingsWithAfp("afp_enabled=no\n"));
    ino_t afterDel = inodeOf(root, kSettings);
    ASSERT_EQ(KOVAAFPTimeMachineDel("Archiv"), 0) << "no current share: nothing to do";
    EXPECT_EQ(inodeOf(root, kSettings), afterDel);
}

TEST(TimeMachine, CaseIsFoldedBeyondAscii) {
    TempRoot root;
    // No settings are written first, so this set has to work without an existing share line to
    // replace.
    ASSERT_EQ(KOVAAFPTimeMachineSet(nullptr, "Sicherung Größe"), 0);
    // Folding ASCII letters alone would keep "ö" and "Ö" apart, and "ß" equals "SS" only under
    // full case folding, where one character becomes two. Without either, the share would survive
    // the delete.
    ASSERT_EQ(KOVAAFPTimeMachineDel("SICHERUNG GRÖSSE"), 0);
    EXPECT_EQ(currentShare(), "<none>");
}

// A share another program stored in an old encoding is shown as its bytes and
// mended by those bytes; any other name leaves it alone.
TEST(TimeMachine, AStoredShareThatIsNotUtf8IsReadReplacedAndDeletedByItsBytes) {
    // The byte 0x8E is "é" in Mac Roman, but in UTF-8 it is a continuation byte that cannot follow
    // "f", so the name as a whole is not valid UTF-8.
    const std::string macRoman = "Caf\x8E";
    const struct {
        const char *what;
        int (*change)(const char *stored);
        // The AFP lines expected after the change; in the last two cases they equal the starting
        // ones.
        std::string afpLines;
    } changes[] = {
        {"replaced by name",
         [](const char *stored) { return KOVAAFPTimeMachineSet(stored, "Caf\xC3\xA9"); },
         "afp_enabled=yes\nafp_share=Caf\xC3\xA9\n"},
        {"deleted by name", [](const char *stored) { return KOVAAFPTimeMachineDel(stored); },
         "afp_enabled=no\n"},
        {"not replaced by its UTF-8 form",
         [](const char *) { return KOVAAFPTimeMachineSet("Caf\xC3\xA9", "Other"); },
         "afp_enabled=yes\nafp_share=" + std::string("Caf\x8E") + "\n"},
        {"not deleted by another name",
         [](const char *) { return KOVAAFPTimeMachineDel("CAF\x8E"); },
         "afp_enabled=yes\nafp_share=" + std::string("Caf\x8E") + "\n"},
    };
    for (const auto &change : changes) {
        // A new root for each case keeps one case's store from becoming the next one's starting
        // point.
        TempRoot root;
        root.write(kSettings, settingsWithAfp("afp_enabled=yes\nafp_share=" + macRoman + "\n"));
        int result = -1;
        std::string shown = currentShare(&result);
        EXPECT_EQ(result, 1) << change.what;
        ASSERT_EQ(shown, macRoman) << change.what;
        // The name handed in is the one just read, which proves that a caller can pass back what
        // the get showed. All four cases return 0, so only the file tells a change from a refusal.
        EXPECT_EQ(change.change(shown.c_str()), 0) << change.what;
        EXPECT_EQ(root.read(kSettings), settingsWithAfp(change.afpLines)) << change.what;
    }
}

TEST(TimeMachine, ThePageAppliesOnlyAShareThatDiffersByteForByte) {
    TempRoot root;
    root.write(kSettings, settingsWithAfp("afp_enabled=yes\nafp_share=Backups\n"));
    ino_t stored = inodeOf(root, kSettings);

    // Three ways to have nothing to store: the share is already current, apply is 0 despite
    // another name, or apply is 1 without a name.
    const struct {
        int apply;
        const char *share;
    } nothingToDo[] = {{1, "Backups"}, {0, "Other"}, {1, nullptr}};
    for (const auto &page : nothingToDo) {
        EXPECT_EQ(KOVAUISetAFP(page.apply, page.share), 0);
        EXPECT_EQ(inodeOf(root, kSettings), stored)
            << "stored for apply " << page.apply << ", share "
            << (page.share ? page.share : "NULL");
    }

    // The old name given to a set or delete is matched without case, but the page compares bytes,
    // so "backups" counts as different from "Backups" and is stored.
    ASSERT_EQ(KOVAUISetAFP(1, "backups"), 0);
    EXPECT_EQ(currentShare(), "backups") << "a change of case is stored in the page's case";
    EXPECT_EQ(root.read(kSettings), settingsWithAfp("afp_enabled=yes\nafp_share=backups\n"));
}

TEST(TimeMachine, ThePageSwitchesAfpOnForANewShare) {
    TempRoot root;
    // There is no afp_share line here, so the page has to add one besides turning the switch on.
    root.write(kSettings, settingsWithAfp("afp_enabled=no\n"));

    ASSERT_EQ(KOVAUISetAFP(1, "Macs"), 0);
    EXPECT_EQ(currentShare(), "Macs");
    EXPECT_EQ(root.read(kSettings), settingsWithAfp("afp_enabled=yes\nafp_share=Macs\n"));
}

} // namespace
