// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Reads a file line by line through one buffer, handing out lines in place.
#ifndef KOVAAFP_LINE_READER_H
#define KOVAAFP_LINE_READER_H

#include <cstddef>
#include <cstring>

#include "tokenizer.h"

namespace kovaafp {

// Bytes behind a line's NUL that can always be read, so that a scanner may
// look at a whole block there (the bytes of the next line, or zeros).
constexpr std::size_t kLineReadAhead = 16;

// One line of the file: its bytes without the newline, NUL-terminated in place
// and writable until the next call, with kLineReadAhead readable bytes behind
// the NUL. A NUL inside the line is kept, as getline keeps it; length counts the
// bytes up to the newline.
struct Line {
    char *text = nullptr;
    std::size_t length = 0;
};

// The zone list reads files of a million lines: large reads and lines split in
// the buffer, never copied out, keep the reading close to what the kernel's copy
// costs. A line longer than the buffer grows it. Read errors end the file, as
// they end getline; EINTR is retried. The reader owns the buffer only: the
// descriptor stays the caller's, who gives the same one to every call.
class LineReader {
  public:
    enum class Status { kLine, kEnd, kOutOfMemory };

    LineReader() = default;
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;
    ~LineReader();

    // The next line; kEnd after the last, kOutOfMemory when the buffer cannot
    // be allocated or grown to hold the line.
    Status next(int fd, Line &line, ByteScan scan = ByteScan::kPortable) noexcept {
        // Most lines lie whole in the buffer: only the others take the call below.
        char *start = buffer_ + begin_;
        char *newline = end_ > begin_ ? newlineIn(start, end_ - begin_, scan) : nullptr;
        if (newline == nullptr) {
            return nextAfterFill(fd, line);
        }
        return handOutLine(start, newline, line);
    }

  private:
    // The line from `start` to its newline, which becomes its NUL; the next
    // line begins behind it.
    Status handOutLine(char *start, char *newline, Line &line) noexcept {
        *newline = '\0';
        line = Line{start, static_cast<std::size_t>(newline - start)};
        begin_ += line.length + 1;
        return Status::kLine;
    }

    // The first newline among the `length` bytes at `start`, or null. The
    // SSE2 scan reads blocks up to 15 bytes past them, which the buffer keeps
    // behind its text.
    static char *newlineIn(char *start, std::size_t length, ByteScan scan) noexcept {
#if defined(__i386__) && !defined(__SSE2__)
        if (scan == ByteScan::kSse2) {
            return newlineSse2(start, start + length);
        }
#endif
        (void)scan;
        return static_cast<char *>(std::memchr(start, '\n', length));
    }
#if defined(__i386__) && !defined(__SSE2__)
    __attribute__((target("sse2"))) static char *newlineSse2(char *start, char *end) noexcept {
        for (char *block = start; block < end; block += sse2::kBlockBytes) {
            unsigned mask = sse2::maskOf(sse2::bytesEqual(sse2::loadBlock(block), '\n'));
            if (mask != 0) {
                return block + __builtin_ctz(mask);
            }
        }
        return nullptr;
    }
#endif

    // The line that the buffer does not hold whole: fills it until it does.
    Status nextAfterFill(int fd, Line &line) noexcept;

    // Moves the unread bytes to the front, grows a full buffer, then reads.
    // False when the buffer cannot grow.
    bool fill(int fd) noexcept;

    char *buffer_ = nullptr;
    std::size_t capacity_ = 0; // bytes of text; behind them a last line's NUL and the read-ahead
    std::size_t begin_ = 0;    // first byte not handed out
    std::size_t end_ = 0;      // bytes in the buffer
    bool atEnd_ = false;
};

} // namespace kovaafp

#endif
