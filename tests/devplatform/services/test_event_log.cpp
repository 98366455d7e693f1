// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The event-log stand-in: one tab-separated line per entry in
// /var/log/kova/events.log, texts escaped, whole lines under concurrency.
#include <cstdlib>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kovasdk.h"
#include "table_rows.h"
#include "temp_root.h"

namespace {

using testing_support::TempRoot;

constexpr char kLogPath[] = "/var/log/kova/events.log";
// Time stamp, three numbers and four texts.
constexpr size_t kFieldCount = 8;

// Splits and keeps empty parts, including a trailing one. getline() reports no part after a final
// separator, so it is added by hand: "a\t\t" gives "a", "" and "". Without that, entries ending in
// empty texts would seem to lack a field. An empty text gives no parts.
std::vector<std::string> split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) {
        parts.push_back(part);
    }
    if (!text.empty() && text.back() == separator) {
        parts.emplace_back();
    }
    return parts;
}

// Whole lines of the log; a torn last line would end without its newline.
std::vector<std::string> logLines(const TempRoot &root) {
    std::string content = root.read(kLogPath);
    EXPECT_TRUE(content.empty() || content.back() == '\n')
        << "the log ends in the middle of a line";
    std::vector<std::string> lines = split(content, '\n');
    // The newline that ends the log leaves an empty last part: "a\nb\n" splits into "a", "b" and
    // "". Dropping it leaves one element per entry.
    if (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

std::vector<std::string> fieldsOf(const std::string &line) {
    return split(line, '\t');
}

// Returns -1 unless the whole text matches the format. In the test below, -1 fails the lower time
// bound.
std::time_t parseUtc(const std::string &text) {
    struct tm parts = {};
    const char *end = ::strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts);
    if (end == nullptr || *end != '\0') {
        return static_cast<std::time_t>(-1);
    }
    // timegm() reads the fields as UTC. mktime() would apply the local time zone and shift the
    // result.
    return ::timegm(&parts);
}

TEST(EventLog, AnEntryIsOneLineOfEightTabSeparatedFields) {
    TempRoot root;
    // The entry's time has to lie between two clock readings taken around the call. Equality is
    // allowed since all three have whole-second resolution.
    std::time_t before = std::time(nullptr);
    ASSERT_EQ(KOVALogSet1(2, 1, 0x11800508u, "Bonjour Printer Broadcast", "", "", ""), 0);
    std::time_t after = std::time(nullptr);

    std::vector<std::string> lines = logLines(root);
    ASSERT_EQ(lines.size(), 1U);
    std::vector<std::string> fields = fieldsOf(lines[0]);
    ASSERT_EQ(fields.size(), kFieldCount) << lines[0];
    // The length is checked separately because strptime() also accepts numbers without leading
    // zeros.
    EXPECT_EQ(fields[0].size(), std::string("2024-01-01T00:00:00Z").size()) << fields[0];
    std::time_t logged = parseUtc(fields[0]);
    EXPECT_GE(logged, before) << fields[0];
    EXPECT_LE(logged, after) << fields[0];
    EXPECT_EQ(std::vector<std::string>(fields.begin() + 1, fields.end()),
              (std::vector<std::string>{"2", "1", "0x11800508", "Bonjour Printer Broadcast", "", "",
                                        ""}));
}

struct NumberCase {
    int a;
    int b;
    unsigned int code;
    const char *expected; // a, b and code fields joined by tabs
};

class EventNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(EventNumbers, AreWrittenInDecimalAndEightHexDigits) {
    TempRoot root;
    ASSERT_EQ(KOVALogSet1(GetParam().a, GetParam().b, GetParam().code, "t", "", "", ""), 0);
    // at(0) throws on an empty log, which fails the test instead of reading past the end of the
    // vector.
    std::vector<std::string> fields = fieldsOf(logLines(root).at(0));
    ASSERT_EQ(fields.size(), kFieldCount);
    EXPECT_EQ(fields[1] + "\t" + fields[2] + "\t" + fields[3], GetParam().expected);
}

// The code is padded to eight uppercase hex digits, so 0xABC becomes 0x00000ABC. The smallest int
// is written as a subtraction because 2147483648 itself does not fit an int.
INSTANTIATE_TEST_SUITE_P(
    Cases, EventNumbers,
    ::testing::Values(NumberCase{2, 1, 0x11800509u, "2\t1\t0x11800509"},
                      NumberCase{0, 0, 0, "0\t0\t0x00000000"},
                      NumberCase{-1, 2147483647, 0xFFFFFFFFu, "-1\t2147483647\t0xFFFFFFFF"},
                      NumberCase{7, -2147483647 - 1, 0xABCu, "7\t-2147483648\t0x00000ABC"}));

struct EscapeCase {
    const char *name;
    const char *text;
    const char *field;
};

class EventTextEscaping : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EventTextEscaping, KeepsTheEntryOnOneLine) {
    TempRoot root;
    // The same text goes into three positions with an empty one between them, so an unescaped
    // separator or a lost empty field would shift what follows.
    ASSERT_EQ(KOVALogSet1(2, 1, 1, GetParam().text, GetParam().text, "", GetParam().text), 0);
    std::vector<std::string> lines = logLines(root);
    ASSERT_EQ(lines.size(), 1U);
    std::vector<std::string> fields = fieldsOf(lines[0]);
    ASSERT_EQ(fields.size(), kFieldCount) << lines[0];
    EXPECT_EQ(fields[4], GetParam().field);
    EXPECT_EQ(fields[5], GetParam().field);
    EXPECT_EQ(fields[6], "");
    EXPECT_EQ(fields[7], GetParam().field);
}

// Backslashes are escaped too, which keeps a typed backslash and n distinct from a real newline:
// the first becomes two backslashes and n, the second one backslash and n. Bytes of valid UTF-8
// above 0x7F pass through, while control bytes and 0x7F become \x and two hex digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, EventTextEscaping,
    ::testing::Values(EscapeCase{"plain", "Bonjour Printer Broadcast", "Bonjour Printer Broadcast"},
                      EscapeCase{"newline", "two\nlines", "two\\nlines"},
                      EscapeCase{"tab", "a\tb", "a\\tb"},
                      EscapeCase{"backslash", "C:\\n", "C:\\\\n"},
                      EscapeCase{"carriage_return", "end\r", "end\\r"},
                      EscapeCase{"other_control_bytes", "\x01x\x1B\x7F", "\\x01x\\x1B\\x7F"},
                      EscapeCase{"utf8_kept",
                                 "Gr\xC3\xBC\xC3\x9F"
                                 "e \xE6\x97\xA5",
                                 "Gr\xC3\xBC\xC3\x9F"
                                 "e \xE6\x97\xA5"},
                      EscapeCase{"empty", "", ""}),
    CaseName());

TEST(EventLog, NullTextsAreEmptyFields) {
    TempRoot root;
    ASSERT_EQ(KOVALogSet1(2, 1, 5, nullptr, "second", nullptr, nullptr), 0);
    std::vector<std::string> fields = fieldsOf(logLines(root).at(0));
    ASSERT_EQ(fields.size(), kFieldCount);
    // Null texts still take up their fields, so "second" stays in its own column.
    EXPECT_EQ(std::vector<std::string>(fields.begin() + 4, fields.end()),
              (std::vector<std::string>{"", "second", "", ""}));
}

TEST(EventLog, EntriesAreAppendedAfterWhatIsThere) {
    TempRoot root;
    // Mode 0600 differs from the 0640 expected of a new log, so a mode reset while appending would
    // show.
    root.write(kLogPath, "earlier entry\n", 0600);
    ASSERT_EQ(KOVALogSet1(2, 1, 1, "first", "", "", ""), 0);
    ASSERT_EQ(KOVALogSet1(2, 1, 2, "second", "", "", ""), 0);
    std::vector<std::string> lines = logLines(root);
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_EQ(lines[0], "earlier entry");
    EXPECT_EQ(fieldsOf(lines[1]).at(4), "first");
    EXPECT_EQ(fieldsOf(lines[2]).at(4), "second");
    struct stat info;
    ASSERT_EQ(::stat(root.at(kLogPath).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600U) << "an existing log keeps its mode";
}

TEST(EventLog, ANewLogAndItsFoldersAreCreated) {
    TempRoot root;
    // A fixed umask makes the expected mode independent of the caller's environment. With 022, a
    // file requested as 0640 stays 0640, while one requested as 0666 would end as 0644.
    mode_t previous = ::umask(022);
    int result = KOVALogSet1(2, 1, 1, "x", "", "", "");
    ::umask(previous);
    // Asserted after the umask is restored, because a failed ASSERT returns at once and would
    // leave the changed umask to later tests.
    ASSERT_EQ(result, 0);
    struct stat info;
    ASSERT_EQ(::stat(root.at(kLogPath).c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0640U);
}

TEST(EventLog, ALogThatCannotBeOpenedIsAFailure) {
    TempRoot root;
    // A regular file in place of the folder makes opening the log fail even for root, whom
    // permission bits might not stop. The file must also survive unchanged.
    root.write("/var/log/kova", "a file where the folder belongs\n");
    EXPECT_EQ(KOVALogSet1(2, 1, 1, "x", "", "", ""), -1);
    EXPECT_EQ(root.read("/var/log/kova"), "a file where the folder belongs\n");
}

// Concurrent writers: threads of this process and forked processes, each
// writing numbered entries long enough to be torn if written in pieces.
constexpr int kThreads = 6;
constexpr int kProcesses = 3;
constexpr int kEntriesPerWriter = 200;
// 3003 bytes before escaping. The last three characters double to six, giving 3006 in the log.
const std::string kPadding = std::string(3000, 'p') + "\n\t\\"; // escapes make it longer still

// Thread body: writes numbered entries under one writer name and stops at the first failure, so a
// broken log gives one report per thread.
void writeEntries(const std::string &writer) {
    for (int i = 0; i < kEntriesPerWriter; ++i) {
        if (KOVALogSet1(2, 1, static_cast<unsigned int>(i), writer.c_str(),
                        std::to_string(i).c_str(), kPadding.c_str(), "end") != 0) {
            ADD_FAILURE() << writer << " failed at entry " << i;
            return;
        }
    }
}

TEST(EventLog, ConcurrentWritersProduceWholeLinesOnly) {
    TempRoot root;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        // The processes are forked before the threads start. A child forked later would hold just
        // the forking thread, with locks owned by other threads stuck.
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child reports through its exit code, because a test failure recorded in its own
            // memory would never reach the parent. Leaving with _exit skips root's destructor, so
            // the child does not tear down the folder the parent still uses.
            bool ok = true;
            std::string writer = "process" + std::to_string(p);
            for (int i = 0; i < kEntriesPerWriter && ok; ++i) {
                ok = KOVALogSet1(2, 1, static_cast<unsigned int>(i), writer.c_str(),
                                 std::to_string(i).c_str(), kPadding.c_str(), "end") == 0;
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(writeEntries, "thread" + std::to_string(t));
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    // Threads are joined and children reaped before the log is read, so the counts below see
    // finished output.
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer process failed";
    }

    const std::string escapedPadding = std::string(3000, 'p') + "\\n\\t\\\\";
    // Maps a writer's name to the number its next entry must carry. A name seen for the first time
    // starts at 0.
    std::map<std::string, int> nextEntry;
    std::vector<std::string> lines = logLines(root);
    // Nine writers with 200 entries each make 1800 lines.
    ASSERT_EQ(lines.size(), static_cast<size_t>((kThreads + kProcesses) * kEntriesPerWriter));
    for (const std::string &line : lines) {
        std::vector<std::string> fields = fieldsOf(line);
        ASSERT_EQ(fields.size(), kFieldCount) << "a torn or mixed line: " << line.substr(0, 80);
        ASSERT_EQ(fields[6], escapedPadding);
        ASSERT_EQ(fields[7], "end");
        // Each writer's entries appear in the order it wrote them.
        int &expected = nextEntry[fields[4]];
        ASSERT_EQ(fields[5], std::to_string(expected)) << fields[4];
        ++expected;
    }
    // The number of distinct names shows that no writer is missing and none was garbled into a new
    // name. Together with the counts below, it accounts for each entry.
    ASSERT_EQ(nextEntry.size(), static_cast<size_t>(kThreads + kProcesses));
    for (const auto &writer : nextEntry) {
        EXPECT_EQ(writer.second, kEntriesPerWriter) << writer.first;
    }
}

} // namespace
