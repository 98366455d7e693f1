// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Development stand-in of libkovasdutils.so.7: the Time Machine settings.
//
// Choices made here:
// - The settings live in /etc/kova/timemachine.conf (under KOVA_ROOT when
//   set), one setting a line. This library owns two keys:
//     afp_enabled=yes|no        bit 0 of flags; any value but "yes" is off
//     afp_share=<name>          one line per share, in list order
//   A CR before a line's newline is ignored on reading. Every other line
//   (other protocols, a size limit, comments) belongs to someone else: Set
//   keeps those byte for byte and in their order, and writes its own lines
//   where the first of them stood, or at the end. A missing file reads as AFP
//   off and no shares.
// - A new share name must be non-empty, valid UTF-8 (no overlong form, no
//   surrogate, nothing above U+10FFFF) and free of control characters (C0,
//   DEL and C1), so it can neither break a line nor be read back as another
//   name. AppendShare and Set refuse (-1) an invalid new name.
// - Another program may have stored a name that is not UTF-8 (an old
//   encoding). Get hands it back as its bytes, so it can be shown and
//   replaced; those bytes are no characters and are never decoded, so they
//   cannot read back as another name. Get still fails (-1, record unchanged)
//   on a stored name that is empty or holds a control character (a NUL, a
//   CR, a C1 written as UTF-8), rather than dropping it and making another
//   share entry 0.
// - Set writes such a name back only as it is stored at that moment, byte for
//   byte (checked under the lock): a record filled by Get and stored again
//   keeps it, and a name not stored now is refused as a new one would be.
// - Init needs a record to fill (NULL is -1) and ignores what it held: it is
//   meant for a zeroed one. On a failed allocation it leaves the record as it
//   was. Get and AppendShare need an initialised record (a share list). Set
//   takes a record without a list as one without shares. Free takes an
//   all-zero record, and one whose Init failed, and zeroes what it freed.
// - Set reads, merges and replaces the file atomically (KORECFileWriteAtomic)
//   under an exclusive flock of /etc/kova/.timemachine.conf.lock, a
//   descriptor of its own per call, so concurrent Sets, threads or
//   processes, follow one another whole: the file always parses and holds one
//   Set's lines. Get reads without the lock, as the file is only ever
//   replaced by rename.
// - All results are 0 on success, -1 on failure with the calling thread's
//   last error set as the core stand-in sets its own: a KORECDEV_ERR_* code
//   (READ for an unreadable or invalid file), the entry's name, line 0.
#include <cstdint>
#include <memory>
#include <string>

#include "failure.h"
#include "kovacore_dev.h"
#include "kovasdutils.h"
#include "settings_file.h"
#include "share_name.h"

namespace {

using kovasdutils::recordFailure;
using kovasdutils::TimeMachineSettings;

constexpr uint32_t kAfpEnabledFlag = 0x1;

struct ListFree {
    void operator()(KORECSzList *list) const noexcept { KORECSzListFree(list); }
};
using UniqueList = std::unique_ptr<KORECSzList, ListFree>;

uint32_t withAfpFlag(uint32_t flags, bool on) {
    return on ? (flags | kAfpEnabledFlag) : (flags & ~kAfpEnabledFlag);
}

// KORECSzListAdd may move the list, so the guard hands it over for the call.
bool appendTo(UniqueList &list, const char *text) {
    KORECSzList *raw = list.release();
    int added = KORECSzListAdd(&raw, text);
    list.reset(raw);
    return added == 0;
}

int initRecord(TimeMachineConfig *config) {
    if (config == nullptr) {
        return recordFailure(KORECDEV_ERR_INVALID_ARGUMENT, kovasdutils::kInitEntry);
    }
    KORECSzList *shares = KORECSzListAlloc();
    if (shares == nullptr) {
        return -1; // the list records the allocation failure
    }
    config->flags = 0;
    config->shareList = shares;
    config->reserved = 0;
    return 0;
}

int getRecord(TimeMachineConfig *config) {
    if (config == nullptr || config->shareList == nullptr) {
        return recordFailure(KORECDEV_ERR_INVALID_ARGUMENT, kovasdutils::kGetEntry);
    }
    TimeMachineSettings settings;
    if (!kovasdutils::loadSettings(settings)) {
        return -1;
    }
    UniqueList shares(KORECSzListAlloc());
    if (!shares) {
        return -1;
    }
    for (const std::string &share : settings.shares) {
        if (!appendTo(shares, share.c_str())) {
            return -1;
        }
    }
    KORECSzListFree(config->shareList);
    config->shareList = shares.release();
    config->flags = withAfpFlag(config->flags, settings.afpEnabled);
    return 0;
}

int enableAfp(TimeMachineConfig *config, int enable) {
    if (config == nullptr) {
        return recordFailure(KORECDEV_ERR_INVALID_ARGUMENT, kovasdutils::kEnableEntry);
    }
    config->flags = withAfpFlag(config->flags, enable != 0);
    return 0;
}

int appendShare(TimeMachineConfig *config, const char *share) {
    if (config == nullptr || config->shareList == nullptr ||
        !kovasdutils::isValidShareName(share)) {
        return recordFailure(KORECDEV_ERR_INVALID_ARGUMENT, kovasdutils::kAppendEntry);
    }
    return KORECSzListAdd(&config->shareList, share) == 0 ? 0 : -1;
}

int storeRecord(const TimeMachineConfig &config) {
    TimeMachineSettings settings;
    settings.afpEnabled = (config.flags & kAfpEnabledFlag) != 0;
    int count = KORECSzListCount(config.shareList);
    for (int index = 0; index < count; ++index) {
        const char *share = KORECSzListGet(config.shareList, index);
        if (share == nullptr) {
            return recordFailure(KORECDEV_ERR_INVALID_ARGUMENT, kovasdutils::kSetEntry);
        }
        settings.shares.emplace_back(share);
    }
    return kovasdutils::storeSettings(settings) ? 0 : -1;
}

int freeRecord(TimeMachineConfig *config) {
    if (config == nullptr) {
        return recordFailure(KORECDEV_ERR_INVALID_ARGUMENT, kovasdutils::kFreeEntry);
    }
    KORECSzListFree(config->shareList);
    config->flags = 0;
    config->shareList = nullptr;
    config->reserved = 0;
    return 0;
}

// Runs an entry's work; an exception is an allocation failure.
template <typename Work> int guarded(const char *entry, Work work) noexcept {
    try {
        return work();
    } catch (...) {
        return recordFailure(KORECDEV_ERR_NO_MEMORY, entry);
    }
}

} // namespace

extern "C" int KOVASDTimeMachineInit(TimeMachineConfig *config) {
    return guarded(kovasdutils::kInitEntry, [&] { return initRecord(config); });
}

extern "C" int KOVASDTimeMachineGet(TimeMachineConfig *config) {
    return guarded(kovasdutils::kGetEntry, [&] { return getRecord(config); });
}

extern "C" int KOVASDTimeMachineEnableAFP(TimeMachineConfig *config, int enable) {
    return guarded(kovasdutils::kEnableEntry, [&] { return enableAfp(config, enable); });
}

extern "C" int KOVASDTimeMachineAppendShare(TimeMachineConfig *config, const char *share) {
    return guarded(kovasdutils::kAppendEntry, [&] { return appendShare(config, share); });
}

extern "C" int KOVASDTimeMachineSet(TimeMachineConfig config) {
    return guarded(kovasdutils::kSetEntry, [&] { return storeRecord(config); });
}

extern "C" int KOVASDTimeMachineFree(TimeMachineConfig *config) {
    return guarded(kovasdutils::kFreeEntry, [&] { return freeRecord(config); });
}
