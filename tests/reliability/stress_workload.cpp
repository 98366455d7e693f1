// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "stress_workload.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <sys/stat.h>

#include "kovaafp.h"
#include "kovacore.h"
#include "reliability_support.h"

namespace stress {
namespace {

using reliability::Clock;
using reliability::lastErrorText;
using reliability::millisecondsSince;
using reliability::readFile;

constexpr size_t kViolationsKept = 20;
constexpr int kCurrentZoneSize = 36;
constexpr int kShareBufferSize = 492;
// A call may wait for the lock this long, and then needs time for its own work.
constexpr double kSlowestCallMs = (kLockTimeoutSeconds + 5) * 1000.0;

// The order and the single Lab matter: in the sandbox's atalkd.conf eth0 lists Sales, Lab, Office
// and eth1 lists Lab, Annex, so the joined list drops the second Lab. Guests belongs to eth2,
// which /etc/kova/interfaces does not name.
const std::vector<std::string> kZonesOfAllInterfaces = {"Sales", "Lab", "Office", "Annex"};
const std::vector<std::string> kZonesOfEth1 = {"Lab", "Annex"};
// What the writers store: listed zones, one no interface of this machine has, and none.
const std::vector<std::string> kZonesWritten = {"Sales", "Lab", "Office", "Annex", "Guests", ""};

constexpr char kAfpdConf[] = "/usr/kova/etc/afpd.conf";
constexpr char kKovaInfo[] = "/etc/kovainfo.conf";
constexpr char kTimeMachineConf[] = "/etc/kova/timemachine.conf";
constexpr char kAfpdConfOther[] = "; AFP servers\n";
constexpr char kAfpdConfTail[] = "backup -tcp -port 549\n";

// Built before the threads start: compiling a regex touches the locale's shared caches.
const std::regex
    kServerLine("[^ \t:]+(:AFPServer@(Sales|Lab|Office|Annex|Guests))? -tcp -nouservol\n");
const std::regex kSettingsFile("Model=\"N5\"\nAppleTalk=\"(yes|no)\"\nBonjour=\"no\"\n");
const std::regex kCounterLine("[a-z0-9]+_[0-9]+=[0-9]+");
// The share line may be absent or name another worker's share, since a set or delete elsewhere can
// come between this worker's call and its read.
const std::regex kTimeMachineFile(
    "smb_enabled=yes\nafp_enabled=(yes|no)\n(afp_share=share_[a-z0-9]+_[0-9]+\n)?");

// The program the switch runs (as afpd, and as rc.atalk): it must run under the
// switch's lock. It counts itself with a plain read and write of a counter
// file, which loses counts if two ever run at once, and as afpd it leaves a
// daemon that the next apply ends.
std::string programScript(bool leavesDaemon) {
    // flock -n takes the lock only when nobody holds it, so its success means that the program
    // runs outside the switch's lock, and the script logs a violation. The count is read, raised
    // by one and written back in separate steps: two runs that both read 7 would both write 8.
    std::string script =
        "#!/bin/bash\n"
        "root=${KOVA_ROOT:?}\n"
        "if flock -n \"$root/run/lock/kova/18.lock\" true; then\n"
        "    echo \"$0 ran without the switch's lock\" >>\"$root/var/log/violations\"\n"
        "fi\n"
        "count=$(cat \"$root/var/log/applies\" 2>/dev/null)\n"
        "echo $((${count:-0} + 1)) >\"$root/var/log/applies\"\n";
    // The daemon opens the fifo for reading and writing, so the open does not block and no end of
    // file arrives; read then waits up to 20 seconds, after which the daemon ends by itself. Its
    // pid is written to a file named after the script's own pid and renamed into place, so a
    // reader of afpd.pid does not see a half-written number.
    if (leavesDaemon) {
        // A subshell keeps the program's name; it waits in a builtin, so it has no children.
        script +=
            "( exec </dev/null >/dev/null 2>&1; read -t 20 -r _ <>\"$root/run/daemon.fifo\" ) &\n"
            "echo $! >\"$root/run/afpd.pid.$$\"\n"
            "mv \"$root/run/afpd.pid.$$\" \"$root/run/afpd.pid\"\n";
    }
    return script;
}

// Makes the calls of one thread and checks them. Each thread has its own Worker with its own
// random generator, key and report, so the members need no lock; what the workers share is the
// sandbox and its files. A broken expectation is recorded as a violation and the run goes on.
class Worker {
  public:
    // key_ is built from name_, not from the parameter that was moved from, which works because
    // name_ is declared first. For name w1 and index 3 the key is w1_3; kCounterLine accepts only
    // names of lowercase letters and digits.
    Worker(std::string name, int index, unsigned seed)
        : name_(std::move(name)), key_(name_ + "_" + std::to_string(index)), random_(seed),
          host_(reliability::shortHostName()) {
        const char *root = std::getenv("KOVA_ROOT");
        root_ = root != nullptr ? root : "";
    }

    // Runs one round and books it under role, which must be below kRoleCount because it indexes
    // report_.roles. The time includes the checks and file reads after the call. A round whose
    // library calls succeed counts as ok even if a check then records a violation.
    void runRole(int role) {
        Clock::time_point start = Clock::now();
        bool ok = false;
        switch (role) {
        case kSetZone:
            ok = applySwitch();
            break;
        case kZoneGet:
            ok = listZones();
            break;
        case kZoneValue:
            ok = writeAndReadZone();
            break;
        case kKeyValue:
            ok = countOnOwnKey();
            break;
        case kTimeMachine:
            ok = setAndDeleteShare();
            break;
        }
        double took = millisecondsSince(start);
        RoleFigures &figures = report_.roles[role];
        (ok ? figures.ok : figures.failed) += 1;
        figures.slowestMs = std::max(figures.slowestMs, took);
        if (took > kSlowestCallMs) {
            violate(std::string(roleName(role)) + " took " + std::to_string(took) + " ms");
        }
    }

    Report &report() { return report_; }

  private:
    void violate(const std::string &what) {
        if (report_.violations.size() < kViolationsKept) {
            report_.violations.push_back(key_ + ": " + what);
        }
    }

    const std::string &pick(const std::vector<std::string> &choices) {
        return choices[std::uniform_int_distribution<size_t>(0, choices.size() - 1)(random_)];
    }

    std::string file(const char *fixedPath) const { return readFile(root_ + fixedPath); }

    // Picks the switch value and the zone independently. Afterwards the files may already hold
    // another worker's values, so the checks test that they are well formed, not that they hold
    // the values just written.
    bool applySwitch() {
        const char *value = std::uniform_int_distribution<int>(0, 1)(random_) == 0 ? "yes" : "no";
        if (KOREAppleSetZone(value, pick(kZonesWritten).c_str()) != 0) {
            violate("KOREAppleSetZone failed: " + lastErrorText());
            return false;
        }
        checkServerLine();
        checkSettings();
        return true;
    }

    // The list is the file's zones in file order, marked as the flags rules say.
    bool listZones() {
        const bool oneInterface = std::uniform_int_distribution<int>(0, 1)(random_) == 0;
        KOVAAppleZone *list = nullptr;
        if (KOVAAppleZoneGet(oneInterface ? "eth1" : nullptr, &list) != 0) {
            violate("KOVAAppleZoneGet failed: " + lastErrorText());
            return false;
        }
        std::vector<std::string> names;
        int current = 0;
        for (const KOVAAppleZone *zone = list; zone != nullptr; zone = zone->next) {
            if (std::memchr(zone->name, '\0', sizeof zone->name) == nullptr) {
                violate("a zone name without its terminator");
                break;
            }
            // The first flag belongs on the head of the list and nowhere else, and no bit besides
            // the two known flags may be set.
            const uint32_t expectedFirst = zone == list ? KOVA_APPLE_ZONE_FIRST : 0;
            if ((zone->flags & ~uint32_t{KOVA_APPLE_ZONE_CURRENT | KOVA_APPLE_ZONE_FIRST}) != 0 ||
                (zone->flags & KOVA_APPLE_ZONE_FIRST) != expectedFirst) {
                violate("zone " + std::string(zone->name) + " has flags " +
                        std::to_string(zone->flags));
            }
            current += (zone->flags & KOVA_APPLE_ZONE_CURRENT) != 0 ? 1 : 0;
            names.push_back(zone->name);
        }
        KOVAAppleZoneFree(list);
        if (names != (oneInterface ? kZonesOfEth1 : kZonesOfAllInterfaces)) {
            std::string joined;
            for (const std::string &name : names) {
                joined += name + ",";
            }
            violate("zone list " + joined);
        }
        // One zone must be marked even when the zone stored last is Guests or none, which the list
        // does not contain.
        if (current != 1) {
            violate(std::to_string(current) + " zones marked current");
        }
        return true;
    }

    bool writeAndReadZone() {
        if (KOVAAppleSetZoneValue(pick(kZonesWritten).c_str()) != 0) {
            violate("KOVAAppleSetZoneValue failed: " + lastErrorText());
            return false;
        }
        char zone[kCurrentZoneSize] = {};
        if (KOVAAppleGetZoneValue(zone, sizeof zone) != 0) {
            violate("KOVAAppleGetZoneValue failed");
            return false;
        }
        // Another writer may have stored its zone in between, so any of kZonesWritten is accepted.
        // The sandbox's first zone, Old, is not: this worker's own write has already replaced it.
        if (std::find(kZonesWritten.begin(), kZonesWritten.end(), zone) == kZonesWritten.end()) {
            violate("zone read back: " + std::string(zone));
        }
        checkServerLine();
        return true;
    }

    // Only this worker writes its key: the value read is always the last one it stored,
    // whatever the others wrote meanwhile.
    bool countOnOwnKey() {
        char value[32] = {};
        int found = KORECFileGetKeyValue(kCountersFile, key_.c_str(), value, sizeof value, 0);
        // A result of 0 counts as no value yet and gives 0, which matches lastCount_ before the
        // first write. A negative result is a failed read and is reported even when the count
        // would match.
        long stored = found > 0 ? std::strtol(value, nullptr, 10) : 0;
        if (found < 0 || stored != lastCount_) {
            violate("key " + key_ + " reads " + value + " after " + std::to_string(lastCount_) +
                    " was stored");
        }
        // The next value comes from lastCount_, not from the value read, so after a mismatch the
        // key is set right again and one lost write is reported once.
        const std::string next = std::to_string(lastCount_ + 1);
        if (KORECFileSetKeyValue(kCountersFile, key_.c_str(), next.c_str(), "%s=%s\n") != 0) {
            violate("KORECFileSetKeyValue failed: " + lastErrorText());
            return false;
        }
        ++lastCount_;
        report_.keys[key_] = lastCount_;
        checkCounters();
        return true;
    }

    // Workers set and delete shares in the same file at the same time. Between this worker's set
    // and its get another may store its own share or delete the current one, so any name that
    // starts with share_ passes, and so does a result of 0. The delete must succeed even when the
    // file by then names another share.
    bool setAndDeleteShare() {
        const std::string share = "share_" + key_;
        if (KOVAAFPTimeMachineSet(nullptr, share.c_str()) != 0) {
            violate("KOVAAFPTimeMachineSet failed: " + lastErrorText());
            return false;
        }
        char current[kShareBufferSize] = {};
        int got = KOVAAFPTimeMachineGet(current, sizeof current);
        if (got < 0 || (got == 1 && std::strncmp(current, "share_", 6) != 0)) {
            violate("KOVAAFPTimeMachineGet gave " + std::to_string(got) + " with " + current);
        }
        if (KOVAAFPTimeMachineDel(share.c_str()) != 0) {
            violate("KOVAAFPTimeMachineDel failed: " + lastErrorText());
            return false;
        }
        checkTimeMachine();
        return true;
    }

    // afpd.conf: its other lines as they were, and one well-formed server line.
    void checkServerLine() {
        const std::string text = file(kAfpdConf);
        const std::string head = kAfpdConfOther;
        const std::string tail = kAfpdConfTail;
        // Sizes are tested first: the head has 14 bytes and the tail 22, so a text under 36 bytes
        // could not hold both, and the length taken below would wrap around. From a text of 80
        // bytes the server part is the 44 bytes from offset 14.
        if (text.size() < head.size() + tail.size() || text.compare(0, head.size(), head) != 0 ||
            text.compare(text.size() - tail.size(), tail.size(), tail) != 0) {
            violate("afpd.conf lost its other lines: " + text);
            return;
        }
        const std::string server =
            text.substr(head.size(), text.size() - head.size() - tail.size());
        if (!std::regex_match(server, kServerLine) || server.compare(0, host_.size(), host_) != 0) {
            violate("afpd.conf server line: " + server);
        }
    }

    void checkSettings() {
        const std::string text = file(kKovaInfo);
        if (!std::regex_match(text, kSettingsFile)) {
            violate("kovainfo.conf: " + text);
        }
    }

    void checkCounters() {
        std::istringstream text(file(kCountersFile));
        std::string each;
        std::set<std::string> keys;
        std::getline(text, each);
        if (each != "# one counter per worker") {
            violate("counters.conf lost its first line: " + each);
        }
        // insert tells whether the key was new, so a key that occurs twice is a violation although
        // both lines are well formed. For w1_3=12 the key is w1_3.
        while (std::getline(text, each)) {
            if (!std::regex_match(each, kCounterLine) ||
                !keys.insert(each.substr(0, each.find('='))).second) {
                violate("counters.conf line: " + each);
            }
        }
    }

    void checkTimeMachine() {
        const std::string text = file(kTimeMachineConf);
        if (!std::regex_match(text, kTimeMachineFile)) {
            violate("timemachine.conf: " + text);
        }
    }

    std::string name_;
    std::string key_;
    std::mt19937 random_;
    std::string host_;
    std::string root_;
    long lastCount_ = 0;
    Report report_;
};

// The threaded worker's sixteen threads, by role.
const int kThreadRoles[] = {kSetZone,  kSetZone,   kSetZone,     kSetZone,    kZoneGet,  kZoneGet,
                            kZoneGet,  kZoneValue, kZoneValue,   kZoneValue,  kKeyValue, kKeyValue,
                            kKeyValue, kKeyValue,  kTimeMachine, kTimeMachine};

// The caller must hold the lock that guards into. Counts add up and the slowest time is the larger
// of the two. insert keeps an existing key, which does not matter here, since the thread's index
// makes its key distinct.
void merge(Report &into, const Report &from) {
    for (int role = 0; role < kRoleCount; ++role) {
        into.roles[role].ok += from.roles[role].ok;
        into.roles[role].failed += from.roles[role].failed;
        into.roles[role].slowestMs =
            std::max(into.roles[role].slowestMs, from.roles[role].slowestMs);
    }
    into.keys.insert(from.keys.begin(), from.keys.end());
    into.violations.insert(into.violations.end(), from.violations.begin(), from.violations.end());
}

bool writeReport(const std::string &path, const Report &report) {
    std::ofstream out(path);
    for (int role = 0; role < kRoleCount; ++role) {
        out << "role " << role << " " << report.roles[role].ok << " " << report.roles[role].failed
            << " " << report.roles[role].slowestMs << "\n";
    }
    for (const auto &key : report.keys) {
        out << "key " << key.first << " " << key.second << "\n";
    }
    for (const std::string &violation : report.violations) {
        out << "violation " << violation << "\n";
    }
    return static_cast<bool>(out);
}

} // namespace

// The names stand in the order of Role, so a new role needs its name at the same place. role must
// be below kRoleCount.
const char *roleName(int role) {
    static const char *const kNames[] = {"KOREAppleSetZone", "KOVAAppleZoneGet",
                                         "KOVAAppleSetZoneValue", "KORECFileSetKeyValue",
                                         "KOVAAFPTimeMachineSet/Del"};
    return kNames[role];
}

void writeStressSandbox(const testing_support::TempRoot &root) {
    root.write(kKovaInfo, "Model=\"N5\"\nAppleTalk=\"yes\"\nBonjour=\"no\"\n");
    root.write(kAfpdConf,
               std::string(kAfpdConfOther) + "old:AFPServer@Old -tcp -nouservol\n" + kAfpdConfTail);
    root.write("/etc/kova/interfaces", "eth0\neth1\n");
    root.write("/usr/kova/etc/atalkd.conf",
               "# interfaces and their zones\n"
               "eth0 -phase 2 -net 0-65534 -zone \"Sales\" -zone Lab -zone Office\n"
               "eth1 -zone Lab -zone Annex\n"
               "eth2 -zone Guests\n");
    root.write(kCountersFile, "# one counter per worker\n");
    root.write(kTimeMachineConf, "smb_enabled=yes\nafp_enabled=no\n");
    root.write("/usr/kova/sbin/afpd", programScript(true), 0755);
    root.write("/usr/kova/etc/rc.atalk", programScript(false), 0755);
    root.write(kAppliesFile, "0\n");
    // The daemons wait on this; nobody ever writes it.
    ::mkdir(root.at("/run").c_str(), 0755);
    ::mkfifo(root.at("/run/daemon.fifo").c_str(), 0600);
}

int runWorker(const std::string &worker, int threads, int seconds, const std::string &reportPath) {
    // One deadline for all threads, fixed before they start. It is tested between rounds, so a
    // call under way at that moment still finishes and is counted.
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    Report total;
    std::mutex totalLock;
    auto runThread = [&](int index) {
        Worker each(worker, index, static_cast<unsigned>(std::random_device{}()));
        // A single-threaded worker takes every role in turn.
        for (int round = 0; Clock::now() < end; ++round) {
            // A lone thread takes rounds 0 to 4 as the five roles and starts over at round 5.
            // Otherwise a thread keeps the role of its index, and thread 16 would get that of
            // thread 0.
            each.runRole(threads == 1 ? round % kRoleCount : kThreadRoles[index % 16]);
        }
        std::lock_guard<std::mutex> hold(totalLock);
        merge(total, each.report());
    };
    std::vector<std::thread> running;
    for (int index = 0; index < threads; ++index) {
        running.emplace_back(runThread, index);
    }
    for (std::thread &thread : running) {
        thread.join();
    }
    return writeReport(reportPath, total) ? 0 : 1;
}

bool readReport(const std::string &path, Report &report) {
    std::ifstream in(path);
    std::string kind;
    // An empty or unreadable file leaves this false, so a worker that wrote no report is not taken
    // for one without violations.
    bool any = false;
    while (in >> kind) {
        any = true;
        if (kind == "role") {
            int role = 0;
            in >> role;
            if (role < 0 || role >= kRoleCount) {
                return false;
            }
            in >> report.roles[role].ok >> report.roles[role].failed >>
                report.roles[role].slowestMs;
        } else if (kind == "key") {
            std::string key;
            long value = 0;
            in >> key >> value;
            report.keys[key] = value;
        } else if (kind == "violation") {
            std::string text;
            std::getline(in, text);
            report.violations.push_back(text);
        } else {
            return false;
        }
    }
    return any;
}

} // namespace stress
