// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "fake_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <syslog.h>
#include <unistd.h>
#include <unordered_map>

#include "kovacore.h"
#include "kovanetsdk.h"
#include "kovasdk.h"
#include "kovasdutils.h"
#include "kovasystemd.h"

// The fake's own objects behind the platform's opaque handles.
struct KORECSzHash {
    std::unordered_map<std::string, std::string> entries;
    int setsSinceMove = 0;
};
struct KORECSzList {
    std::vector<std::string> entries;
};

namespace fake {
namespace {

struct State {
    std::mutex mutex;
    std::vector<Call> calls;
    std::map<std::string, std::deque<Reply>> queued;
    std::map<std::string, Reply> defaults;
    std::vector<LogEntry> log;
    std::vector<size_t> callsBeforeLog; // calls.size() when each log entry was taken
    LastError lastError;
    int liveHashes = 0;
    std::vector<std::string> freedHashes; // keys of each freed hash, in order of freeing
    int liveShareLists = 0;
};

State &state() {
    static State *instance = new State; // never destroyed: used from interposed libc calls
    return *instance;
}

std::string hex(unsigned int value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

std::string quoted(const char *text) {
    return text == nullptr ? "NULL" : std::string(text);
}

// Records the call and hands out its reply.
Reply take(const std::string &function, std::vector<std::string> args) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.calls.push_back(Call{function, std::move(args)});
    auto queue = s.queued.find(function);
    if (queue != s.queued.end() && !queue->second.empty()) {
        Reply reply = queue->second.front();
        queue->second.pop_front();
        return reply;
    }
    auto fallback = s.defaults.find(function);
    return fallback != s.defaults.end() ? fallback->second : Reply{};
}

bool isScripted(const std::string &function) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto queue = s.queued.find(function);
    return (queue != s.queued.end() && !queue->second.empty()) || s.defaults.count(function) != 0;
}

void copyBounded(char *buffer, int size, const std::string &content) {
    if (buffer != nullptr && size > 0) {
        std::snprintf(buffer, static_cast<size_t>(size), "%s", content.c_str());
    }
}

KORECSzList *newShareList() {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().liveShareLists++;
    return new KORECSzList;
}

void deleteShareList(KORECSzList *list) {
    if (list == nullptr) {
        return;
    }
    delete list;
    std::lock_guard<std::mutex> lock(state().mutex);
    state().liveShareLists--;
}

std::string describe(const TimeMachineConfig &config) {
    std::string shares;
    if (config.shareList == nullptr) {
        shares = "NULL";
    } else {
        shares = "[";
        for (size_t i = 0; i < config.shareList->entries.size(); ++i) {
            shares += (i ? "," : "") + config.shareList->entries[i];
        }
        shares += "]";
    }
    return "flags=" + hex(config.flags) + " shares=" + shares + " reserved=" + hex(config.reserved);
}

} // namespace

Reply result(int value) {
    return Reply{value, {}, {}, 0, 0};
}
Reply text(int value, std::string content) {
    return Reply{value, std::move(content), {}, 0, 0};
}
Reply interfaces(std::vector<std::string> names) {
    int count = static_cast<int>(names.size());
    return Reply{count, {}, std::move(names), 0, 0};
}
Reply timeMachine(std::uint32_t flags, std::vector<std::string> shares) {
    return Reply{0, {}, std::move(shares), flags, 0};
}
Reply failure(int value, int errorNumber) {
    return Reply{value, {}, {}, 0, errorNumber};
}

void PrintTo(const LogEntry &entry, std::ostream *out) {
    *out << "<" << entry.priority << "> " << entry.text;
}

std::string Call::str() const {
    std::string text = function + "(";
    for (size_t i = 0; i < args.size(); ++i) {
        text += (i ? ", " : "") + args[i];
    }
    return text + ")";
}

void reset() {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.calls.clear();
    s.queued.clear();
    s.defaults.clear();
    s.log.clear();
    s.callsBeforeLog.clear();
    s.lastError = LastError{};
    s.freedHashes.clear();
}

void push(const std::string &function, Reply reply) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().queued[function].push_back(std::move(reply));
}

void setDefault(const std::string &function, Reply reply) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().defaults[function] = std::move(reply);
}

const std::vector<Call> &calls() {
    return state().calls;
}

std::vector<std::string> callNames() {
    std::vector<std::string> names;
    for (const Call &call : state().calls) {
        names.push_back(call.function);
    }
    return names;
}

std::vector<Call> callsOf(const std::string &function) {
    std::vector<Call> matching;
    for (const Call &call : state().calls) {
        if (call.function == function) {
            matching.push_back(call);
        }
    }
    return matching;
}

std::vector<std::string> platformSequence() {
    std::vector<std::string> sequence;
    for (const Call &call : state().calls) {
        if (call.function.rfind("KORECSzHash", 0) != 0) {
            sequence.push_back(call.str());
        }
    }
    return sequence;
}

std::string callLog() {
    std::ostringstream out;
    out << "platform calls:\n";
    for (const Call &call : state().calls) {
        out << "  " << call.str() << "\n";
    }
    out << "system log:\n";
    for (const LogEntry &entry : state().log) {
        out << "  <" << entry.priority << "> " << entry.text << "\n";
    }
    return out.str();
}

const std::vector<LogEntry> &logEntries() {
    return state().log;
}

std::vector<std::string> timeline() {
    State &s = state();
    std::vector<std::string> merged;
    size_t nextLog = 0;
    for (size_t call = 0; call <= s.calls.size(); ++call) {
        for (; nextLog < s.log.size() && s.callsBeforeLog[nextLog] == call; ++nextLog) {
            merged.push_back("syslog <" + std::to_string(s.log[nextLog].priority) + "> " +
                             s.log[nextLog].text);
        }
        if (call < s.calls.size()) {
            merged.push_back(s.calls[call].str());
        }
    }
    return merged;
}

LastError lastError() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().lastError;
}

int liveHashes() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().liveHashes;
}

std::vector<std::string> freedHashes() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().freedHashes;
}

int liveShareLists() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().liveShareLists;
}

// ---- system log capture ----

void captureLog(int priority, const char *format, va_list arguments) {
    // syslog expands %m to the text of errno; do the same before formatting.
    int savedErrno = errno;
    std::string expanded;
    for (const char *p = format; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == '%') {
            expanded += "%%";
            ++p;
        } else if (p[0] == '%' && p[1] == 'm') {
            for (const char *c = std::strerror(savedErrno); *c != '\0'; ++c) {
                expanded += *c == '%' ? std::string("%%") : std::string(1, *c);
            }
            ++p;
        } else {
            expanded += *p;
        }
    }
    char message[4096];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::vsnprintf(message, sizeof message, expanded.c_str(), arguments);
#pragma GCC diagnostic pop
    std::lock_guard<std::mutex> lock(state().mutex);
    state().log.push_back(LogEntry{LOG_PRI(priority), message});
    state().callsBeforeLog.push_back(state().calls.size());
}

} // namespace fake

using fake::hex;
using fake::quoted;
using fake::take;

extern "C" {

// ---- core utility library ----

int KORECFileGetKeyValue(const char *path, const char *key, char *value, int size, int flags) {
    fake::Reply reply = take("KORECFileGetKeyValue", {quoted(path), quoted(key),
                                                      std::to_string(size), std::to_string(flags)});
    if (reply.result > 0) {
        fake::copyBounded(value, size, reply.text);
    }
    return reply.result;
}

int KORECFileSetKeyValue(const char *path, const char *key, const char *value, const char *format) {
    return take("KORECFileSetKeyValue", {quoted(path), quoted(key), quoted(value), quoted(format)})
        .result;
}

int KORECFileGetLine(const char *path, const char *pattern, char *line, int size, int flags) {
    fake::Reply reply = take("KORECFileGetLine", {quoted(path), quoted(pattern),
                                                  std::to_string(size), std::to_string(flags)});
    if (reply.result != -1) {
        fake::copyBounded(line, size, reply.text);
    }
    return reply.result;
}

int KORECFileSetLine(const char *path, const char *pattern, const char *line, int flags) {
    return take("KORECFileSetLine",
                {quoted(path), quoted(pattern), quoted(line), std::to_string(flags)})
        .result;
}

int KORECFileLock(int lock, int timeout) {
    return take("KORECFileLock", {hex(static_cast<unsigned>(lock)), std::to_string(timeout)})
        .result;
}

int KORECFileUnlock(int release) {
    return take("KORECFileUnlock", {hex(static_cast<unsigned>(release))}).result;
}

int KORECExec(const char *path, const char *arg1, const char *arg2, const char *arg3,
              const char *arg4) {
    return take("KORECExec", {quoted(path), quoted(arg1), quoted(arg2), quoted(arg3), quoted(arg4)})
        .result;
}

int KORECKill(const char *name, int flags) {
    return take("KORECKill", {quoted(name), std::to_string(flags)}).result;
}

int KORECErrSetEx(int code, const char *file, int line) {
    take("KORECErrSetEx", {hex(static_cast<unsigned>(code)), quoted(file), std::to_string(line)});
    std::lock_guard<std::mutex> lock(fake::state().mutex);
    fake::LastError &error = fake::state().lastError;
    error.code = code;
    error.file = quoted(file);
    error.line = line;
    error.timesSet++;
    return 0;
}

int KORECErrGet(void) {
    bool scripted = fake::isScripted("KORECErrGet");
    fake::Reply reply = take("KORECErrGet", {});
    return scripted ? reply.result : fake::lastError().code;
}

KORECSzHash *KORECSzHashAlloc(int size) {
    if (take("KORECSzHashAlloc", {std::to_string(size)}).result < 0) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(fake::state().mutex);
    fake::state().liveHashes++;
    return new KORECSzHash;
}

int KORECSzHashSetValue(KORECSzHash **hash, const char *key, const char *value) {
    take("KORECSzHashSetValue", {quoted(key), quoted(value)});
    if (hash == nullptr || *hash == nullptr || key == nullptr || value == nullptr) {
        return -1;
    }
    (*hash)->entries[key] = value;
    // Grow now and then into a new handle, as a real hash may: a caller that
    // keeps using the old handle reads freed memory.
    if (++(*hash)->setsSinceMove == 3) {
        KORECSzHash *grown = new KORECSzHash;
        grown->entries = std::move((*hash)->entries);
        delete *hash;
        *hash = grown;
    }
    return 0;
}

const char *KORECSzHashGetValue(const KORECSzHash *hash, const char *key) {
    take("KORECSzHashGetValue", {quoted(key)});
    if (hash == nullptr || key == nullptr) {
        return nullptr;
    }
    auto entry = hash->entries.find(key);
    return entry == hash->entries.end() ? nullptr : entry->second.c_str();
}

void KORECSzHashFree(KORECSzHash *hash) {
    take("KORECSzHashFree", {hash == nullptr ? "NULL" : "handle"});
    if (hash != nullptr) {
        std::vector<std::string> keys;
        for (const auto &entry : hash->entries) {
            keys.push_back(entry.first);
        }
        std::sort(keys.begin(), keys.end());
        std::string joined;
        for (const std::string &key : keys) {
            joined += (joined.empty() ? "" : ",") + key;
        }
        delete hash;
        std::lock_guard<std::mutex> lock(fake::state().mutex);
        fake::state().liveHashes--;
        fake::state().freedHashes.push_back(joined);
    }
}

const char *KORECSzListGet(const KORECSzList *list, int index) {
    take("KORECSzListGet", {list == nullptr ? "NULL" : "list", std::to_string(index)});
    if (list == nullptr || index < 0 || static_cast<size_t>(index) >= list->entries.size()) {
        return nullptr;
    }
    return list->entries[static_cast<size_t>(index)].c_str();
}

int KORECUnicodeUTF8StrCaseCmp(const char *a, const char *b) {
    bool scripted = fake::isScripted("KORECUnicodeUTF8StrCaseCmp");
    fake::Reply reply = take("KORECUnicodeUTF8StrCaseCmp", {quoted(a), quoted(b)});
    return scripted ? reply.result : strcasecmp(a, b);
}

// ---- network information ----

int KORENetGetInterfaceInfo(KORENetInterfaceInfo *records, int capacity, int selector) {
    fake::Reply reply =
        take("KORENetGetInterfaceInfo", {std::to_string(capacity), std::to_string(selector)});
    for (int i = 0; i < capacity && static_cast<size_t>(i) < reply.list.size(); ++i) {
        std::snprintf(records[i].name, sizeof records[i].name, "%s",
                      reply.list[static_cast<size_t>(i)].c_str());
    }
    // A reply of names answers as the platform does, with the records filled; a
    // scripted count is given back as it is, however wrong.
    if (reply.result == static_cast<int>(reply.list.size())) {
        return std::min(reply.result, capacity);
    }
    return reply.result;
}

// ---- Time Machine configuration ----

int KOVASDTimeMachineInit(TimeMachineConfig *config) {
    bool zeroed = config->flags == 0 && config->shareList == nullptr && config->reserved == 0;
    fake::Reply reply = take("KOVASDTimeMachineInit", {zeroed ? "zeroed" : "dirty"});
    if (reply.result >= 0) {
        config->shareList = fake::newShareList();
    }
    return reply.result;
}

int KOVASDTimeMachineGet(TimeMachineConfig *config) {
    fake::Reply reply = take("KOVASDTimeMachineGet", {});
    if (reply.result >= 0) {
        config->flags = reply.flags;
        if (config->shareList == nullptr) {
            config->shareList = fake::newShareList();
        }
        config->shareList->entries = reply.list;
    }
    return reply.result;
}

int KOVASDTimeMachineEnableAFP(TimeMachineConfig *config, int enable) {
    fake::Reply reply = take("KOVASDTimeMachineEnableAFP", {std::to_string(enable)});
    if (reply.result >= 0) {
        config->flags = enable ? (config->flags | 1u) : (config->flags & ~1u);
    }
    return reply.result;
}

int KOVASDTimeMachineAppendShare(TimeMachineConfig *config, const char *share) {
    fake::Reply reply = take("KOVASDTimeMachineAppendShare", {quoted(share)});
    if (reply.result >= 0 && config->shareList != nullptr) {
        config->shareList->entries.push_back(quoted(share));
    }
    return reply.result;
}

int KOVASDTimeMachineSet(TimeMachineConfig config) {
    return take("KOVASDTimeMachineSet", {fake::describe(config)}).result;
}

int KOVASDTimeMachineFree(TimeMachineConfig *config) {
    int result = take("KOVASDTimeMachineFree", {fake::describe(*config)}).result;
    fake::deleteShareList(config->shareList);
    *config = TimeMachineConfig{};
    return result;
}

// ---- service manager ----

int KOVACSystemdActiveStatusGet(const char *unit) {
    return take("KOVACSystemdActiveStatusGet", {quoted(unit)}).result;
}
int KOVACSystemdEnableStatusGet(const char *unit) {
    return take("KOVACSystemdEnableStatusGet", {quoted(unit)}).result;
}

// The switching calls succeed unless a test scripts a 0.
static bool switchReply(const char *function, const char *unit) {
    bool scripted = fake::isScripted(function);
    int value = take(function, {quoted(unit)}).result;
    return scripted ? value != 0 : true;
}
bool KOVACSystemdEnable(const char *unit) {
    return switchReply("KOVACSystemdEnable", unit);
}
bool KOVACSystemdStart(const char *unit) {
    return switchReply("KOVACSystemdStart", unit);
}
bool KOVACSystemdStop(const char *unit) {
    return switchReply("KOVACSystemdStop", unit);
}
bool KOVACSystemdDisable(const char *unit) {
    return switchReply("KOVACSystemdDisable", unit);
}

// ---- event log ----

int KOVALogSet1(int a, int b, unsigned int code, const char *t1, const char *t2, const char *t3,
                const char *t4) {
    return take("KOVALogSet1", {std::to_string(a), std::to_string(b), hex(code), quoted(t1),
                                quoted(t2), quoted(t3), quoted(t4)})
        .result;
}

} // extern "C"

// ---- bridges for the C interposers ----

#include "fake_libc_bridge.h"

extern "C" void fake_capture_log(int priority, const char *format, va_list arguments) {
    fake::captureLog(priority, format, arguments);
}

extern "C" int fake_host_name(char *host, size_t size, int *error) {
    bool scripted = fake::isScripted("gethostname");
    fake::Reply reply = take("gethostname", {});
    if (!scripted) {
        reply.text = "srv1";
    }
    if (reply.result < 0) {
        *error = reply.error;
        return -1;
    }
    std::snprintf(host, size, "%s", reply.text.c_str());
    return 0;
}

namespace fake {

bool allocationFaultsSupported() {
    return fake_allocation_faults_supported() != 0;
}
AllocationFaults::AllocationFaults(int failAt) {
    fake_allocation_arm(failAt);
}
AllocationFaults::~AllocationFaults() {
    fake_allocation_disarm();
}
int AllocationFaults::callocCalls() const {
    return fake_allocation_calloc_calls();
}
int AllocationFaults::outstandingBlocks() const {
    return fake_allocation_outstanding();
}

} // namespace fake
