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
#include "sandbox_path.h"
#include "scope_guard.h"
#include "tokenizer.h"

namespace {

using kovaafp::Token;

constexpr const char *kSourceFile = "afputil_zone_get";
constexpr const char *kFunctionName = "KOVAAppleZoneGet";
constexpr const char *kAtalkdConfPath = "/usr/kova/etc/atalkd.conf";

// Line numbers that the messages and last-error records carry.
constexpr int kLineBadParameter = 36;
constexpr int kLineInterfaceHashNotCreated = 41;
constexpr int kLineZoneHashNotCreated = 46;
constexpr int kLineInterfaceArrayNotAllocated = 51;
constexpr int kLineNoInterfaces = 56;
constexpr int kLineLockNotTaken = 66;
constexpr int kLineCurrentZoneUnread = 72;
constexpr int kLineOpenFailed = 81;
constexpr int kLineRecordNotAllocated = 130;
constexpr int kLineUnlockFailed = 158;

constexpr int kHashSizeHint = 512;
constexpr int kInterfaceCapacity = 32;
constexpr int kInterfaceSelector = 2;
// Lock 0x1005 is taken and handed back as 0x1000; 5 is the core library's wait value.
constexpr int kZoneListLock = 0x1005;
constexpr int kZoneListLockWait = 5;
constexpr int kZoneListRelease = 0x1000;
// The zone-value reader gives the empty text for a zone that does not fit, so a
// server zone longer than a record's name never reads as current.
constexpr int kCurrentZoneSize = 36;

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
        return KORECSzHashSetValue(&handle_, text, text) != -1;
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
        if (taken_ && KORECFileUnlock(kZoneListRelease) == -1) {
            kovaafp::logMessage(LOG_ERR, "%s (%d) Failed to unlock file.", kSourceFile,
                                kLineUnlockFailed);
        }
    }

    // Only -1 means the lock was not taken.
    bool take() noexcept {
        taken_ = KORECFileLock(kZoneListLock, kZoneListLockWait) != -1;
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
Token zoneNameOf(Token value) noexcept {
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
                            : static_cast<const char *>(memrchr(value.text, '"', value.length));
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
                     const char *currentZone) {
    kovaafp::Tokenizer words(line);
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
        Token zone = zoneNameOf(value);
        if (!zone || listing.zones.contains(zone.text)) {
            continue;
        }
        if (!listing.zones.insert(zone.text) || !listing.records.append(zone.text, currentZone)) {
            kovaafp::logMessage(LOG_ERR, "%s (%d) Failed to malloc.", kSourceFile,
                                kLineRecordNotAllocated);
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int KOVAAppleZoneGet(const char *interfaceName, KOVAAppleZone **list) noexcept {
    if (list == nullptr) {
        kovaafp::logMessage(LOG_ERR, "%s (%d) bad parameter.", kSourceFile, kLineBadParameter);
        return -1;
    }
    ZoneListing listing;

    if (!listing.reportedInterfaces.create()) {
        kovaafp::recordLastError(kovaafp::kErrorOutOfMemory, kSourceFile,
                                 kLineInterfaceHashNotCreated);
        return -1;
    }
    if (!listing.zones.create()) {
        kovaafp::recordLastError(kovaafp::kErrorOutOfMemory, kSourceFile, kLineZoneHashNotCreated);
        return -1;
    }
    listing.interfaces.reset(static_cast<KORENetInterfaceInfo *>(
        std::calloc(kInterfaceCapacity, sizeof(KORENetInterfaceInfo))));
    if (!listing.interfaces) {
        kovaafp::recordLastError(kovaafp::kErrorOutOfMemory, kSourceFile,
                                 kLineInterfaceArrayNotAllocated);
        return -1;
    }

    int interfaceCount =
        KORENetGetInterfaceInfo(listing.interfaces.get(), kInterfaceCapacity, kInterfaceSelector);
    if (interfaceCount <= 0) {
        kovaafp::logMessage(LOG_ERR, "%s(%d): %s", kFunctionName, kLineNoInterfaces,
                            interfaceCount == 0 ? "No interface." : "Get interface info fail.");
        return -1;
    }
    // Never trust a count beyond the array the platform was given.
    interfaceCount = std::min(interfaceCount, kInterfaceCapacity);
    for (int i = 0; i < interfaceCount; ++i) {
        if (!listing.reportedInterfaces.insert(listing.interfaces.get()[i].name)) {
            kovaafp::recordLastError(kovaafp::kErrorOutOfMemory, kSourceFile,
                                     kLineInterfaceHashNotCreated);
            return -1;
        }
    }

    if (!listing.lock.take()) {
        kovaafp::logMessage(LOG_ERR, "%s (%d) Failed to lock file.", kSourceFile,
                            kLineLockNotTaken);
        return -1;
    }

    char currentZone[kCurrentZoneSize] = {};
    if (KOVAAppleGetZoneValue(currentZone, kCurrentZoneSize) == -1) {
        kovaafp::logMessage(LOG_ERR, "%s (%d) Failed to current zone.", kSourceFile,
                            kLineCurrentZoneUnread);
        return -1;
    }

    listing.file.reset(openAtalkdConf());
    if (!listing.file) {
        // No atalkd.conf means no zones configured, which is no failure.
        if (errno == ENOENT) {
            return 0;
        }
        // %m is the system log's own: the text of errno as the open left it. ISO
        // printf lacks it, hence the pragma.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
        kovaafp::logMessage(LOG_ERR, "%s:%d Failed to open %s.(%m)", kSourceFile, kLineOpenFailed,
                            kAtalkdConfPath);
#pragma GCC diagnostic pop
        return -1;
    }

    // A read error ends the list as the end of the file does; a line buffer that
    // cannot grow does not, or a list short of its last zones would pass as whole.
    kovaafp::Line line;
    kovaafp::LineReader::Status status;
    while ((status = listing.lines.next(listing.file.get(), line)) ==
           kovaafp::LineReader::Status::kLine) {
        if (!listZonesOfLine(listing, line.text, interfaceName, currentZone)) {
            return -1;
        }
    }
    if (status == kovaafp::LineReader::Status::kOutOfMemory) {
        kovaafp::logMessage(LOG_ERR, "%s (%d) Failed to malloc.", kSourceFile,
                            kLineRecordNotAllocated);
        return -1;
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
