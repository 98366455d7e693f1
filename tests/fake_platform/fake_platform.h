// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// A scriptable fake of the five platform libraries, linked into the unit-test binary.
//
// The binary defines every platform function (and syslog, gethostname, calloc and
// free), so the dynamic linker binds libkovaafp's calls to these definitions
// instead of the stand-ins. Each call is recorded with its arguments; each
// call's result and output come from a per-function queue of scripted replies,
// falling back to a per-function default.
#ifndef KOVAAFP_TESTS_FAKE_PLATFORM_H
#define KOVAAFP_TESTS_FAKE_PLATFORM_H

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace fake {

// What one call of a platform function gives back.
struct Reply {
    int result = 0;
    std::string text;              // copied into the caller's buffer (key/value, line, host name)
    std::vector<std::string> list; // interface names, or the Time Machine share list
    std::uint32_t flags = 0;       // Time Machine flags filled by KOVASDTimeMachineGet
    int error = 0;                 // errno set on failure (gethostname)
};

Reply result(int value);
Reply text(int value, std::string content);
Reply interfaces(std::vector<std::string> names);                        // result = names.size()
Reply timeMachine(std::uint32_t flags, std::vector<std::string> shares); // result 0
Reply failure(int value, int errorNumber);

struct Call {
    std::string function;
    std::vector<std::string> args;
    std::string str() const; // "KORECFileLock(0x1806, 5)"
};

struct LogEntry {
    int priority;
    std::string text;
    bool operator==(const LogEntry &other) const {
        return priority == other.priority && text == other.text;
    }
};

// So that gtest shows "<3> text" for a mismatched log entry.
void PrintTo(const LogEntry &entry, std::ostream *out);

struct LastError {
    int code = 0;
    std::string file;
    int line = 0;
    int timesSet = 0;
};

// Clears calls, scripts, defaults, the log and the last error. The live-object
// counters go on counting: objects may outlive a reset, so compare with SetUp.
void reset();

// The next call of function gets reply (first in, first out).
void push(const std::string &function, Reply reply);
// Every call of function without a queued reply gets reply.
void setDefault(const std::string &function, Reply reply);

const std::vector<Call> &calls();
std::vector<std::string> callNames(); // every call, in order
std::vector<Call> callsOf(const std::string &function);
// Calls other than the string-hash and syslog bookkeeping, as text: the sequence a test checks.
std::vector<std::string> platformSequence();
std::string callLog(); // all calls, one a line, for failure output

const std::vector<LogEntry> &logEntries();
LastError lastError();

// Calls and system-log entries merged in the order they happened: each call as
// Call::str(), each log entry as "syslog <priority> text". Shows what came first.
std::vector<std::string> timeline();

// Live objects of the fake's own, to prove that the library released them.
int liveHashes();
int liveShareLists();
// The keys each freed hash held ("eth0,eth1", sorted), in the order the hashes were freed.
std::vector<std::string> freedHashes();

// Allocation faults: while armed, the failAt-th calloc (counting from 1) returns
// NULL, and blocks handed out by calloc are tracked until freed. Not available
// under AddressSanitizer, which owns the allocator.
bool allocationFaultsSupported();
class AllocationFaults {
  public:
    explicit AllocationFaults(int failAt);
    ~AllocationFaults();
    AllocationFaults(const AllocationFaults &) = delete;
    AllocationFaults &operator=(const AllocationFaults &) = delete;
    int callocCalls() const;       // calloc calls seen while armed
    int outstandingBlocks() const; // blocks from calloc not yet freed
};

} // namespace fake

#endif
