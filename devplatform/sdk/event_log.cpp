// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Development stand-in of libkovasdk.so.7: the system's event log.
//
// Choices made here:
// - The log is /var/log/kova/events.log (under KOVA_ROOT when set); its
//   folders are created as needed (0755) and the file with mode 0640.
// - One entry is one line of eight fields separated by tabs:
//     time  a  b  code  text1  text2  text3  text4
//   time is UTC as "YYYY-MM-DDTHH:MM:SSZ", a and b are the two selector
//   values in decimal, code is "0x%08X". In the texts a backslash is written
//   "\\", a tab "\t", a newline "\n", a carriage return "\r" and any other
//   control byte (below 0x20, and 0x7F) "\xHH", so no text can split a line
//   or a field; every other byte, UTF-8 included, is kept. A NULL text is
//   written as the empty field.
// - Each entry goes out with one write() on an O_APPEND descriptor while the
//   writer holds an exclusive flock on the log (a descriptor of its own per
//   call), so entries of concurrent writers, threads or processes, never
//   interleave. A failed or short write is undone (the log is cut back to its
//   length before the entry) and counts as failure.
// - A writer killed in the middle of a long entry leaves its start behind
//   without the newline (the kernel may stop a write between pages). Every
//   entry ends with a newline, so the next writer cuts such a tail off before
//   it appends: the log then holds whole entries only.
// - 0 on success, -1 on failure (the log cannot be opened or written, or is a
//   symbolic link).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "exclusive_lock.h"
#include "folders.h"
#include "kovasdk.h"
#include "resolved_path.h"
#include "unique_fd.h"

namespace {

constexpr char kEventLogPath[] = "/var/log/kova/events.log";
constexpr mode_t kLogFileMode = 0640;
constexpr mode_t kLogFolderMode = 0755;
constexpr size_t kTailChunk = 4096;

void appendEscaped(std::string &line, const char *text) {
    if (text == nullptr) {
        return;
    }
    for (const char *cursor = text; *cursor != '\0'; ++cursor) {
        unsigned char byte = static_cast<unsigned char>(*cursor);
        switch (byte) {
        case '\\':
            line += "\\\\";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
                line += escaped;
            } else {
                line += static_cast<char>(byte);
            }
        }
    }
}

bool formatEntry(std::string &line, int a, int b, unsigned int code, const char *const texts[4]) {
    std::time_t now = std::time(nullptr);
    struct tm utc;
    if (now == static_cast<std::time_t>(-1) || ::gmtime_r(&now, &utc) == nullptr) {
        return false;
    }
    char head[96];
    size_t timeLength = std::strftime(head, sizeof head, "%Y-%m-%dT%H:%M:%SZ", &utc);
    if (timeLength == 0) {
        return false;
    }
    std::snprintf(head + timeLength, sizeof head - timeLength, "\t%d\t%d\t0x%08X", a, b, code);
    line = head;
    for (int i = 0; i < 4; ++i) {
        line += '\t';
        appendEscaped(line, texts[i]);
    }
    line += '\n';
    return true;
}

// mkdir -p of the folders above the log file.
bool makeParentFolders(const std::string &file) {
    return kovadev::makeFolders(file.substr(0, file.rfind('/')), kLogFolderMode);
}

// The length of the log up to and with its last newline: where whole entries end.
bool wholeEntriesLength(int fd, off_t size, off_t &length) {
    char chunk[kTailChunk];
    off_t end = size;
    while (end > 0) {
        off_t start =
            end > static_cast<off_t>(sizeof chunk) ? end - static_cast<off_t>(sizeof chunk) : 0;
        ssize_t got = ::pread(fd, chunk, static_cast<size_t>(end - start), start);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got != end - start) {
            return false;
        }
        for (ssize_t i = got; i > 0; --i) {
            if (chunk[i - 1] == '\n') {
                length = start + i;
                return true;
            }
        }
        end = start;
    }
    length = 0;
    return true;
}

// Cuts off what a writer killed mid-entry left; the length of the log afterwards.
bool dropTornTail(int fd, off_t &length) {
    struct stat info;
    if (::fstat(fd, &info) != 0 || !wholeEntriesLength(fd, info.st_size, length)) {
        return false;
    }
    return length == info.st_size || ::ftruncate(fd, length) == 0;
}

int appendEntry(int a, int b, unsigned int code, const char *const texts[4]) {
    std::string line;
    if (!formatEntry(line, a, b, code, texts)) {
        return -1;
    }
    std::string resolved;
    if (!kovadev::resolvePath(kEventLogPath, resolved) || !makeParentFolders(resolved)) {
        return -1;
    }
    // Read as well as written: the torn tail of a killed writer is looked for. A link is
    // refused, as every writer refuses one: appending through it would write elsewhere.
    kovadev::UniqueFd log(::open(
        resolved.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kLogFileMode));
    off_t before = 0;
    if (!log.valid() || !kovadev::lockExclusive(log.get()) || !dropTornTail(log.get(), before)) {
        return -1;
    }
    ssize_t written;
    do {
        written = ::write(log.get(), line.data(), line.size());
    } while (written < 0 && errno == EINTR); // interrupted before writing anything
    if (written == static_cast<ssize_t>(line.size())) {
        return 0;
    }
    // A piece that cannot be cut off here is cut off by the next writer.
    bool undone = written <= 0 || ::ftruncate(log.get(), before) == 0;
    static_cast<void>(undone);
    return -1;
}

} // namespace

extern "C" int KOVALogSet1(int a, int b, unsigned int code, const char *t1, const char *t2,
                           const char *t3, const char *t4) {
    try {
        const char *const texts[4] = {t1, t2, t3, t4};
        return appendEntry(a, b, code, texts);
    } catch (...) {
        return -1; // allocation failure
    }
}
