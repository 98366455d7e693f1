// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Writers killed at a random moment: every file is the old or the new text,
// byte for byte (the event log: old entries plus whole ones), and the next
// write clears what a killed writer left behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kovaafp.h"
#include "kovacore.h"
#include "kovacore_dev.h"
#include "kovasdk.h"
#include "reliability_support.h"
#include "temp_root.h"

namespace reliability {
namespace {

using testing_support::TempRoot;

// Big enough that a rewrite (read, temporary file, fsync, rename) takes milliseconds.
constexpr size_t kFileBytes = 4u << 20;
// An event-log entry that spans many pages, so that a kill can land inside its write.
constexpr size_t kEntryTextBytes = 1u << 20;
constexpr int kSmokeKillsPerWriter = 60;
constexpr int kCalibrationWrites = 3;
// Kills are spread over this much of one write's measured time, so some land after it.
constexpr double kKillWindow = 1.3;

// Lines of the form "<prefix><number>=<padding>\n" up to about `bytes`.
std::string fillerLines(const std::string &prefix, size_t bytes) {
    std::string text;
    text.reserve(bytes + 128);
    for (int number = 0; text.size() < bytes; ++number) {
        text += prefix + std::to_string(number) + "=" + std::string(60, 'a' + number % 26) + "\n";
    }
    return text;
}

// [begin, end) of the first line that holds `marker`, with its newline.
std::pair<size_t, size_t> lineHolding(const std::string &text, const std::string &marker) {
    size_t at = text.find(marker);
    if (at == std::string::npos) {
        return {std::string::npos, std::string::npos};
    }
    size_t begin = text.rfind('\n', at);
    begin = begin == std::string::npos ? 0 : begin + 1;
    size_t end = text.find('\n', at);
    return {begin, end == std::string::npos ? text.size() : end + 1};
}

std::string withLineReplaced(const std::string &text, const std::string &marker,
                             const std::string &line) {
    std::pair<size_t, size_t> found = lineHolding(text, marker);
    if (found.first == std::string::npos) {
        return "<no line holding " + marker + ">";
    }
    return text.substr(0, found.first) + line + text.substr(found.second);
}

const std::string &entryText() {
    static const std::string text(kEntryTextBytes, 'e');
    return text;
}

enum class Outcome { Old, New, Torn, Corrupt };

struct CrashWriter {
    const char *name;
    const char *folder; // fixed path of the file's folder
    const char *file;   // its name in the folder
    std::function<std::string()> original;
    std::function<int(int round)> write;
    // What the file holds after round's write has run whole on `before`.
    std::function<Outcome(const std::string &before, const std::string &after, int round)> classify;
    // The file once round's write has run whole on `before`, for the write after a kill.
    std::function<bool(const std::string &before, const std::string &after, int round)>
        isWholeWrite;
    bool appendOnly;
};

// For writers that replace the file: old, new, or anything else.
CrashWriter replacingWriter(const char *name, const char *folder, const char *file,
                            std::function<std::string()> original, std::function<int(int)> write,
                            std::function<std::string(const std::string &, int)> expected) {
    auto classify = [expected](const std::string &before, const std::string &after, int round) {
        if (after == before) {
            return Outcome::Old;
        }
        return after == expected(before, round) ? Outcome::New : Outcome::Corrupt;
    };
    auto isWholeWrite = [expected](const std::string &before, const std::string &after, int round) {
        return after == expected(before, round);
    };
    return {name,     folder,       file, std::move(original), std::move(write),
            classify, isWholeWrite, false};
}

// An event-log line as KOVALogSet1 writes this test's entry of `round` (the time field aside).
bool isEntryOfRound(const std::string &line, int round) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(round));
    const std::string tail = std::string("\t2\t1\t") + code + "\tcrash\t" + std::to_string(round) +
                             "\t" + entryText() + "\tend\n";
    return line.size() > tail.size() &&
           line.compare(line.size() - tail.size(), tail.size(), tail) == 0 &&
           line.find('\t') == line.size() - tail.size() && line.find('\n') == line.size() - 1;
}

CrashWriter eventLogWriter() {
    auto classify = [](const std::string &before, const std::string &after, int round) {
        if (after.compare(0, before.size(), before) != 0 || after.size() < before.size()) {
            return Outcome::Corrupt;
        }
        std::string added = after.substr(before.size());
        if (added.empty()) {
            return Outcome::Old;
        }
        if (isEntryOfRound(added, round)) {
            return Outcome::New;
        }
        // A start of the entry without its newline: the kernel stopped the write between pages.
        return added.find('\n') == std::string::npos ? Outcome::Torn : Outcome::Corrupt;
    };
    // The next append cuts a torn tail off: whole entries, then this one.
    auto isWholeWrite = [](const std::string &before, const std::string &after, int round) {
        std::string whole = before.substr(0, before.rfind('\n') + 1);
        return after.compare(0, whole.size(), whole) == 0 && after.size() > whole.size() &&
               isEntryOfRound(after.substr(whole.size()), round);
    };
    return {"KOVALogSet1 (event log)",
            "/var/log/kova",
            "events.log",
            [] { return fillerLines("2026-01-01T00:00:00Z\t2\t1\t0x00000001\told\t", kFileBytes); },
            [](int round) {
                return KOVALogSet1(2, 1, static_cast<unsigned>(round), "crash",
                                   std::to_string(round).c_str(), entryText().c_str(), "end");
            },
            classify,
            isWholeWrite,
            true};
}

std::vector<CrashWriter> crashWriters() {
    const std::string host = shortHostName();
    return {
        replacingWriter(
            "KORECFileSetKeyValue", "/etc/kova", "big.conf",
            [] {
                return fillerLines("before", kFileBytes / 2) + "counter=0\n" +
                       fillerLines("after", kFileBytes / 2);
            },
            [](int round) {
                return KORECFileSetKeyValue("/etc/kova/big.conf", "counter",
                                            std::to_string(round).c_str(), "%s=%s\n");
            },
            [](const std::string &before, int round) {
                return withLineReplaced(before,
                                        "counter=", "counter=" + std::to_string(round) + "\n");
            }),
        replacingWriter(
            "KOVAAppleSetZoneValue (line)", "/usr/kova/etc", "afpd.conf",
            [] {
                return fillerLines("; option ", kFileBytes / 2) + "srv -tcp -nouservol\n" +
                       fillerLines("; other ", kFileBytes / 2);
            },
            [](int round) {
                return KOVAAppleSetZoneValue(("Zone" + std::to_string(round)).c_str());
            },
            [host](const std::string &before, int round) {
                return withLineReplaced(before, "-nouservol",
                                        host + ":AFPServer@Zone" + std::to_string(round) +
                                            " -tcp -nouservol\n");
            }),
        replacingWriter(
            "KORECFileWriteAtomic", "/etc/kova/units", "big.state",
            [] { return "round 0\n" + fillerLines("x", kFileBytes); },
            [](int round) {
                std::string text =
                    "round " + std::to_string(round) + "\n" + fillerLines("x", kFileBytes);
                return KORECFileWriteAtomic("/etc/kova/units/big.state", text.data(), text.size());
            },
            [](const std::string &, int round) {
                return "round " + std::to_string(round) + "\n" + fillerLines("x", kFileBytes);
            }),
        replacingWriter(
            "KOVAAFPTimeMachineSet (store)", "/etc/kova", "timemachine.conf",
            [] {
                return fillerLines("other_", kFileBytes) + "afp_enabled=yes\nafp_share=share0\n";
            },
            [](int round) {
                return KOVAAFPTimeMachineSet(nullptr, ("share" + std::to_string(round)).c_str());
            },
            [](const std::string &before, int round) {
                return before.substr(0, before.find("afp_enabled=")) +
                       "afp_enabled=yes\nafp_share=share" + std::to_string(round) + "\n";
            }),
        eventLogWriter(),
    };
}

// Runs one round's write in a child and kills it after `delay`; the child's
// status is not looked at, since the kill may come before or after the end.
void killDuringWrite(const CrashWriter &writer, int round, std::chrono::microseconds delay) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    ForkedProcess child([&] {
        ::close(ready[0]);
        char byte = 'w';
        if (::write(ready[1], &byte, 1) != 1) {
            return 2;
        }
        return writer.write(round) == 0 ? 0 : 1;
    });
    ::close(ready[1]);
    char byte = 0;
    bool started = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    ASSERT_TRUE(started) << "the writer process did not start";
    std::this_thread::sleep_for(delay);
    child.kill(SIGKILL);
    child.wait();
}

// How long one whole write takes in a child, from its start to its exit.
std::chrono::microseconds timeOfOneWrite(const CrashWriter &writer, int &round) {
    std::vector<double> times;
    for (int i = 0; i < kCalibrationWrites; ++i) {
        Clock::time_point start = Clock::now();
        ++round;
        ForkedProcess child([&] { return writer.write(round) == 0 ? 0 : 1; });
        EXPECT_EQ(child.wait(), 0) << writer.name << " failed without a kill";
        times.push_back(millisecondsSince(start));
    }
    std::sort(times.begin(), times.end());
    return std::chrono::microseconds(static_cast<long>(times[times.size() / 2] * 1000));
}

unsigned seedFromEnvironment() {
    // Kept within what KOVAAFP_CRASH_SEED accepts, so a printed seed can be given back.
    int seed = settingFromEnvironment("KOVAAFP_CRASH_SEED", 0);
    return seed != 0 ? static_cast<unsigned>(seed) : std::random_device{}() % 1000000 + 1;
}

class KilledWriter : public ::testing::TestWithParam<size_t> {};

TEST_P(KilledWriter, leavesTheOldOrTheNewFileAndTheNextWriteClearsItsTemporaryFile) {
    const CrashWriter writer = crashWriters().at(GetParam());
    const int kills = settingFromEnvironment("KOVAAFP_CRASH_KILLS", kSmokeKillsPerWriter);
    const unsigned seed = seedFromEnvironment();
    SCOPED_TRACE(std::string(writer.name) + ", seed " + std::to_string(seed) +
                 " (KOVAAFP_CRASH_SEED)");
    std::mt19937 random(seed);

    TempRoot root;
    const std::string folder = root.at(writer.folder);
    const std::string fixedFile = std::string(writer.folder) + "/" + writer.file;
    root.write(fixedFile, writer.original());

    int round = 0;
    const std::chrono::microseconds writeTime = timeOfOneWrite(writer, round);
    std::uniform_int_distribution<long> delay(0,
                                              static_cast<long>(writeTime.count() * kKillWindow));

    int oldCount = 0, newCount = 0, tornCount = 0, leftovers = 0;
    for (int kill = 0; kill < kills; ++kill) {
        // The log grows by a megabyte with each whole entry: it starts again from its
        // original text before reading it back would slow a long run down.
        if (writer.appendOnly && root.read(fixedFile).size() > 2 * kFileBytes) {
            root.write(fixedFile, writer.original());
        }
        const std::string before = root.read(fixedFile);
        ++round;
        killDuringWrite(writer, round, std::chrono::microseconds(delay(random)));
        const std::string after = root.read(fixedFile);

        const Outcome outcome = writer.classify(before, after, round);
        switch (outcome) {
        case Outcome::Old:
            ++oldCount;
            break;
        case Outcome::New:
            ++newCount;
            break;
        case Outcome::Torn:
            ++tornCount;
            break;
        case Outcome::Corrupt:
            FAIL() << "kill " << kill << " left neither the old nor the new file: "
                   << describeDifference(after, before);
        }
        std::vector<std::string> temporaries = temporariesOf(folder, writer.file);
        bool leftSomething = !temporaries.empty() || outcome == Outcome::Torn;
        if (!leftSomething) {
            continue;
        }
        ++leftovers;
        // The next write, run whole, puts its own text in place and nothing else.
        ++round;
        ASSERT_EQ(writer.write(round), 0) << lastErrorText();
        EXPECT_TRUE(writer.isWholeWrite(after, root.read(fixedFile), round))
            << "after kill " << kill;
        EXPECT_EQ(temporariesOf(folder, writer.file), std::vector<std::string>{})
            << "the write after kill " << kill << " left a temporary file";
    }

    std::printf("[crash] %-30s %3d kills: %3d old, %3d new, %3d torn tails, %3d left something the "
                "next write "
                "cleared; one write takes %.1f ms (seed %u)\n",
                writer.name, kills, oldCount, newCount, tornCount, leftovers,
                writeTime.count() / 1000.0, seed);
    // Kills that all came before the write began, or all after it ended, would prove nothing.
    EXPECT_GT(newCount, 0) << "no kill came after a write had replaced the file";
    EXPECT_GT(oldCount + tornCount + leftovers, 0) << "no kill landed inside a write";
    if (!writer.appendOnly) {
        EXPECT_EQ(tornCount, 0);
    }
}

std::string writerLabel(const ::testing::TestParamInfo<size_t> &tested) {
    static const char *const kLabels[] = {"KeyValue", "Line", "WholeFile", "TimeMachineStore",
                                          "EventLog"};
    return kLabels[tested.param];
}

INSTANTIATE_TEST_SUITE_P(Writers, KilledWriter, ::testing::Range<size_t>(0, crashWriters().size()),
                         writerLabel);

// A killed writer's temporary file is cleared by the next write of the same
// file, whichever writer it is; names that only look alike stay.
struct LeftoverCase {
    const char *label;
    const char *folder;
    const char *file;
    std::string original; // empty: the file does not exist yet
    std::function<int()> write;
};

void PrintTo(const LeftoverCase &tested, std::ostream *out) {
    *out << tested.label;
}

class KilledWritersLeftover : public ::testing::TestWithParam<LeftoverCase> {};

TEST_P(KilledWritersLeftover, isRemovedByTheNextWriteOfThatFile) {
    const LeftoverCase &tested = GetParam();
    TempRoot root;
    const std::string folder = std::string(tested.folder);
    const std::string fixedFile = folder + "/" + tested.file;
    root.write(folder + "/.keep", "");
    if (!tested.original.empty()) {
        root.write(fixedFile, tested.original);
    }
    const std::string base = tested.file;
    const std::vector<std::string> leftovers = {"." + base + ".AbC123", "." + base + ".zz9900"};
    const std::vector<std::string> lookAlikes = {"." + base + ".keep",  base + ".AbC123",
                                                 "." + base + ".AbC12", "." + base + ".AbC1234",
                                                 ".other.AbC123",       "." + base + ".Ab-123"};
    for (const std::string &name : leftovers) {
        root.write(folder + "/" + name, "a killed writer's half-written text");
    }
    for (const std::string &name : lookAlikes) {
        root.write(folder + "/" + name, "not a temporary file");
    }

    ASSERT_EQ(tested.write(), 0) << lastErrorText();

    EXPECT_EQ(temporariesOf(root.at(folder), base), std::vector<std::string>{});
    for (const std::string &name : lookAlikes) {
        EXPECT_EQ(root.read(folder + "/" + name), "not a temporary file") << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Writers, KilledWritersLeftover,
    ::testing::Values(
        LeftoverCase{"KeyValue", "/etc", "afp.conf", "disconnect time= 48\n",
                     [] { return KOVAAFPDisconnectQuickSet(1); }},
        LeftoverCase{"KeyValueCreatingTheFile", "/etc", "afp.conf", "",
                     [] { return KOVAAFPDisconnectQuickSet(1); }},
        LeftoverCase{"Line", "/usr/kova/etc", "afpd.conf", "srv -nouservol\n",
                     [] { return KOVAAppleSetZoneValue("Lab"); }},
        LeftoverCase{"WholeFile", "/etc/kova", "blob", "old\n",
                     [] { return KORECFileWriteAtomic("/etc/kova/blob", "new\n", 4); }},
        LeftoverCase{"WholeFileCreatingTheFile", "/etc/kova", "blob", "",
                     [] { return KORECFileWriteAtomic("/etc/kova/blob", "new\n", 4); }},
        LeftoverCase{"TimeMachineStore", "/etc/kova", "timemachine.conf", "afp_enabled=no\n",
                     [] { return KOVAAFPTimeMachineSet(nullptr, "Backup"); }}),
    [](const ::testing::TestParamInfo<LeftoverCase> &tested) {
        return std::string(tested.param.label);
    });

} // namespace
} // namespace reliability
