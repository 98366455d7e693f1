// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The zone list: the AppleTalk zones that atalkd.conf gives to the reported interfaces.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "diagnostics.h"
#include "kovaafp.h"
#include "kovacore.h"
#include "kovanetsdk.h"
#include "line_reader.h"
#include "platform_result.h"
#include "sandbox_path.h"
#include "scope_guard.h"
#include "tokenizer.h"

namespace {

using kovaafp::kErrorOutOfMemory;
using kovaafp::kNoLastError;
using kovaafp::Message;
using kovaafp::recordOnly;
using kovaafp::Token;

constexpr const char *kSourceFile = "afputil_zone_get";
constexpr const char *kFunctionName = "KOVAAppleZoneGet";
constexpr const char *kAtalkdConfPath = "/usr/kova/etc/atalkd.conf";

// Messages of KOVAAppleZoneGet. The allocations of the setup record the last
// error only; the interface list's two messages name the function.
constexpr Message kBadParameter{kSourceFile, kNoLastError, 36, LOG_ERR, "%s (%d) bad parameter."};
constexpr Message kInterfaceHashNotCreated = recordOnly(kSourceFile, {kErrorOutOfMemory, 41});
constexpr Message kZoneHashNotCreated = recordOnly(kSourceFile, {kErrorOutOfMemory, 46});
constexpr Message kInterfaceArrayNotAllocated = recordOnly(kSourceFile, {kErrorOutOfMemory, 51});
constexpr Message kNoInterface{kFunctionName, kNoLastError, 56, LOG_ERR, "%s(%d): No interface."};
constexpr Message kInterfaceListFailed{kFunctionName, kNoLastError, 56, LOG_ERR,
                                       "%s(%d): Get interface info fail."};
constexpr Message kLockNotTaken{kSourceFile, kNoLastError, 66, LOG_ERR,
                                "%s (%d) Failed to lock file."};
constexpr Message kCurrentZoneUnread{kSourceFile, kNoLastError, 72, LOG_ERR,
                                     "%s (%d) Failed to current zone."};
// Extra: the file's path; %m is the system log's own, the text of errno as the open left it.
constexpr Message kOpenFailed{kSourceFile, kNoLastError, 81, LOG_ERR,
                              "%s:%d Failed to open %s.(%m)"};
constexpr Message kNotAllocated{kSourceFile, kNoLastError, 130, LOG_ERR,
                                "%s (%d) Failed to malloc."};
constexpr Message kUnlockFailed{kSourceFile, kNoLastError, 158, LOG_ERR,
                                "%s (%d) Failed to unlock file."};

constexpr int kHashSizeHint = 512;
constexpr int kInterfaceCapacity = KOVA_APPLE_ZONE_INTERFACE_CAPACITY;
// The interfaces that can carry AppleTalk (see KORENetGetInterfaceInfo).
constexpr int kInterfaceSelector = KOVA_APPLE_ZONE_INTERFACE_SELECTOR;
// Lock 0x1005 is resource 0x10 in mode 5, shared (1) + wait (4); the other 5 is the
// wait argument, in seconds. The release value is the resource alone, 0x1000.
constexpr int kZoneListLock = 0x1005;
constexpr int kZoneListLockWait = 5;
constexpr int kZoneListRelease = 0x1000;
// The zone-value reader gives the empty text for a zone that does not fit, so a
// server zone longer than a record's name never reads as current.
constexpr int kCurrentZoneSize = KOVA_APPLE_ZONE_NAME_SIZE;

static_assert(kovaafp::kLineReadAhead >= kovaafp::kTokenizerReadAhead,
              "the tokenizer reads blocks behind a line's end");

// ASCII letters only, so the caller's locale cannot change what counts as the option.
constexpr kovaafp::OptionWord kZoneOption("-zone");

// A core-library string hash. Insertion may move the hash to a new handle, so
// the guard frees whatever handle the last insertion left behind.
class StringHash {
  public:
    StringHash() = default;
    StringHash(const StringHash &) = delete;
    StringHash &operator=(const StringHash &) = delete;
    ~StringHash() {
        if (handle_ != nullptr) {
            KORECSzHashFree(handle_);
        }
    }

    bool create() noexcept {
        handle_ = KORECSzHashAlloc(kHashSizeHint);
        return handle_ != nullptr;
    }
    // The hash keeps its own copy, so text may live in the reused line buffer. False when
    // the hash had no room and no memory to grow: a text missing from it would let a
    // reported interface's lines go unread, or a zone be listed twice.
    bool insert(const char *text) noexcept {
        return !kovaafp::coreFailed(KORECSzHashSetValue(&handle_, text, text));
    }
    bool contains(const char *text) const noexcept {
        return KORECSzHashGetValue(handle_, text) != nullptr;
    }

  private:
    KORECSzHash *handle_ = nullptr;
};

// The file lock held while the current zone and atalkd.conf are read.
class ZoneListLock {
  public:
    ZoneListLock() = default;
    ZoneListLock(const ZoneListLock &) = delete;
    ZoneListLock &operator=(const ZoneListLock &) = delete;
    // A failed release is logged but leaves the call's result as it was.
    ~ZoneListLock() {
        if (taken_ && kovaafp::coreFailed(KORECFileUnlock(kZoneListRelease))) {
            kovaafp::report(kUnlockFailed);
        }
    }

    // Only -1 means the lock was not taken.
    bool take() noexcept {
        taken_ = !kovaafp::coreFailed(KORECFileLock(kZoneListLock, kZoneListLockWait));
        return taken_;
    }

  private:
    bool taken_ = false;
};

// The records built so far, in file order. They go back to the allocator
// unless the finished list is handed to the caller.
class ZoneRecords {
  public:
    ZoneRecords() = default;
    ZoneRecords(const ZoneRecords &) = delete;
    ZoneRecords &operator=(const ZoneRecords &) = delete;
    ~ZoneRecords() { KOVAAppleZoneFree(first_); }

    // False when the record cannot be allocated.
    bool append(const char *zone, const char *currentZone) noexcept {
        auto *record = static_cast<KOVAAppleZone *>(std::calloc(1, sizeof(KOVAAppleZone)));
        if (record == nullptr) {
            return false;
        }
        // What "%s" bounded by the name's size gives, without parsing a format per zone.
        std::size_t length = std::min(std::strlen(zone), sizeof record->name - 1);
        std::memcpy(record->name, zone, length);
        // The first record carries the current mark only while no other record is current.
        if (std::strcmp(record->name, currentZone) == 0) {
            if (first_ != nullptr) {
                first_->flags &= ~KOVA_APPLE_ZONE_CURRENT;
            }
            record->flags |= KOVA_APPLE_ZONE_CURRENT;
        }
        if (first_ == nullptr) {
            record->flags = KOVA_APPLE_ZONE_CURRENT | KOVA_APPLE_ZONE_FIRST;
            first_ = record;
        } else {
            last_->next = record;
        }
        last_ = record;
        return true;
    }

    KOVAAppleZone *handOver() noexcept {
        KOVAAppleZone *first = first_;
        first_ = nullptr;
        last_ = nullptr;
        return first;
    }

  private:
    KOVAAppleZone *first_ = nullptr;
    KOVAAppleZone *last_ = nullptr;
};

// Everything one call holds. Members are destroyed bottom-up, which is the
// order of release: the lock first, so other readers wait no longer than the
// reading itself, then the hashes, the interface array, the line buffer (in
// the reader), the records unless handed over, and the file last.
struct ZoneListing {
    kovaafp::UniqueFd file;
    ZoneRecords records;
    kovaafp::LineReader lines;
    kovaafp::UniqueMalloc<KORENetInterfaceInfo> interfaces;
    StringHash zones;
    StringHash reportedInterfaces;
    ZoneListLock lock;
};

// The zone that the word behind "-zone" names, or an empty token for none.
Token zoneNameOf(Token value, kovaafp::ByteScan scan) noexcept {
    if (value.text[0] == '-') {
        return Token{};
    }
    if (value.text[0] == '"') {
        ++value.text;
        --value.length;
    }
    // Cut at the last quote. A quoted name ends with its quote, so that byte is
    // looked at first; a byte-wise walk back over every unquoted name cost more
    // in mispredicted branches than the rest of its line.
    const char *quote = value.length > 0 && value.text[value.length - 1] == '"'
                            ? value.text + value.length - 1
                            : kovaafp::lastByteOf(value.text, value.length, '"', scan);
    if (quote != nullptr) {
        value.length = static_cast<std::size_t>(quote - value.text);
        value.text[value.length] = '\0';
    }
    return value.length == 0 ? Token{} : value;
}

// Opens atalkd.conf for reading. open accepts a folder, whose first read would
// then fail and end the file, so that a broken configuration read as one without
// zones: a folder is refused as the open's failure (EISDIR) instead. Anything else
// that is no regular file is refused too (EINVAL): a FIFO would block the open, and
// with it every other zone list, for as long as nobody writes to it, and a device
// such as /dev/zero would be one endless line. O_NONBLOCK keeps the open itself
// from waiting; reading is blocking again.
int openAtalkdConf() noexcept {
    char path[PATH_MAX];
    if (!kovaafp::sandboxPath(kAtalkdConfPath, path, sizeof path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return -1;
    }
    struct stat status;
    int refusal = 0;
    if (fstat(fd, &status) != 0) {
        refusal = errno;
    } else if (S_ISDIR(status.st_mode)) {
        refusal = EISDIR;
    } else if (!S_ISREG(status.st_mode)) {
        refusal = EINVAL;
    } else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        refusal = errno;
    }
    if (refusal != 0) {
        close(fd);
        errno = refusal;
        return -1;
    }
    return fd;
}

// Lists the zones of one line that are not listed yet. False when a record, or
// room for the zone in the hash, cannot be allocated.
bool listZonesOfLine(ZoneListing &listing, char *line, const char *interfaceName,
                     const char *currentZone, kovaafp::ByteScan scan) {
    kovaafp::Tokenizer words(line, scan);
    Token interface = words.next();
    if (!interface) {
        return true;
    }
    if (interfaceName != nullptr && std::strcmp(interfaceName, interface.text) != 0) {
        return true;
    }
    if (!listing.reportedInterfaces.contains(interface.text)) {
        return true;
    }
    for (Token option = words.nextOption(kZoneOption); option;
         option = words.nextOption(kZoneOption)) {
        Token value = words.next();
        if (!value) {
            return true;
        }
        // A word that begins with '-' is consumed here, never read as an option.
        Token zone = zoneNameOf(value, scan);
        if (!zone || listing.zones.contains(zone.text)) {
            continue;
        }
        if (!listing.zones.insert(zone.text) || !listing.records.append(zone.text, currentZone)) {
            kovaafp::report(kNotAllocated);
            return false;
        }
    }
    return true;
}

// How the listing of the file's lines ended. A read error ends it as the end
// of the file does.
enum class LinesListed { kToTheEnd, kRecordFailed, kLineBufferFailed };

// Lists the zones of every line left in the file, in file order.
inline LinesListed listZonesOfLinesWith(ZoneListing &listing, const char *interfaceName,
                                        const char *currentZone, kovaafp::ByteScan scan) {
    kovaafp::Line line;
    kovaafp::LineReader::Status status;
    while ((status = listing.lines.next(listing.file.get(), line, scan)) ==
           kovaafp::LineReader::Status::kLine) {
        if (!listZonesOfLine(listing, line.text, interfaceName, currentZone, scan)) {
            return LinesListed::kRecordFailed;
        }
    }
    return status == kovaafp::LineReader::Status::kOutOfMemory ? LinesListed::kLineBufferFailed
                                                               : LinesListed::kToTheEnd;
}

#if defined(__i386__) && !defined(__SSE2__)
// A 32-bit build cannot inline the SSE2 scans into code built without SSE2, and
// a call to a scan for every word costs more than the scan itself: the loop is
// built a second time, for SSE2 as a whole, with the scans inlined into it.
__attribute__((target("sse2"), flatten)) LinesListed
listZonesOfLinesSse2(ZoneListing &listing, const char *interfaceName, const char *currentZone) {
    return listZonesOfLinesWith(listing, interfaceName, currentZone, kovaafp::ByteScan::kSse2);
}
#endif

LinesListed listZonesOfLines(ZoneListing &listing, const char *interfaceName,
                             const char *currentZone, kovaafp::ByteScan scan) {
#if defined(__i386__) && !defined(__SSE2__)
    if (scan == kovaafp::ByteScan::kSse2) {
        return listZonesOfLinesSse2(listing, interfaceName, currentZone);
    }
#endif
    return listZonesOfLinesWith(listing, interfaceName, currentZone, scan);
}

} // namespace

extern "C" int KOVAAppleZoneGet(const char *interfaceName, KOVAAppleZone **list) noexcept {
    using namespace kovaafp;
    if (list == nullptr) {
        return fail(kBadParameter);
    }
    ZoneListing listing;

    if (!listing.reportedInterfaces.create()) {
        return fail(kInterfaceHashNotCreated);
    }
    if (!listing.zones.create()) {
        return fail(kZoneHashNotCreated);
    }
    listing.interfaces.reset(static_cast<KORENetInterfaceInfo *>(
        std::calloc(kInterfaceCapacity, sizeof(KORENetInterfaceInfo))));
    if (!listing.interfaces) {
        return fail(kInterfaceArrayNotAllocated);
    }

    int interfaceCount =
        KORENetGetInterfaceInfo(listing.interfaces.get(), kInterfaceCapacity, kInterfaceSelector);
    if (negativeFailed(interfaceCount)) {
        return fail(kInterfaceListFailed);
    }
    if (interfaceCount == 0) {
        return fail(kNoInterface);
    }
    // Never trust a count beyond the array the platform was given.
    interfaceCount = std::min(interfaceCount, kInterfaceCapacity);
    for (int i = 0; i < interfaceCount; ++i) {
        if (!listing.reportedInterfaces.insert(listing.interfaces.get()[i].name)) {
            return fail(kInterfaceHashNotCreated);
        }
    }

    if (!listing.lock.take()) {
        return fail(kLockNotTaken);
    }

    char currentZone[kCurrentZoneSize] = {};
    if (KOVAAppleGetZoneValue(currentZone, kCurrentZoneSize) == -1) {
        return fail(kCurrentZoneUnread);
    }

    listing.file.reset(openAtalkdConf());
    if (!listing.file) {
        // No atalkd.conf means no zones configured, which is no failure.
        if (errno == ENOENT) {
            return 0;
        }
        return fail(kOpenFailed, kAtalkdConfPath);
    }

    // A read error ends the list as the end of the file does; a line buffer that
    // cannot grow does not, or a list short of its last zones would pass as whole.
    // Asked once: on 32-bit x86 it is a question to the processor's features.
    LinesListed listed =
        listZonesOfLines(listing, interfaceName, currentZone, kovaafp::fastestByteScan());
    if (listed == LinesListed::kRecordFailed) {
        return -1;
    }
    if (listed == LinesListed::kLineBufferFailed) {
        return fail(kNotAllocated);
    }
    *list = listing.records.handOver();
    return 0;
}

extern "C" void KOVAAppleZoneFree(KOVAAppleZone *list) noexcept {
    while (list != nullptr) {
        KOVAAppleZone *next = list->next;
        std::free(list);
        list = next;
    }
}
