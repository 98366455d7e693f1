// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "line_reader.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace kovaafp {
namespace {

// Large enough that a read costs little beside the copy, small enough to stay
// in the processor's second-level cache with the line being split.
constexpr std::size_t kFirstCapacity = 64 * 1024;

// Behind the text: a last line's NUL, then the read-ahead.
constexpr std::size_t kBytesBehindText = 1 + kLineReadAhead;

} // namespace

LineReader::~LineReader() {
    std::free(buffer_);
}

bool LineReader::fill(int fd) noexcept {
    if (begin_ > 0) {
        std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ == capacity_) {
        std::size_t capacity = capacity_ == 0 ? kFirstCapacity : capacity_ * 2;
        if (capacity < capacity_ || capacity > SIZE_MAX - kBytesBehindText) {
            return false;
        }
        void *grown = std::realloc(buffer_, capacity + kBytesBehindText);
        if (grown == nullptr) {
            return false;
        }
        buffer_ = static_cast<char *>(grown);
        capacity_ = capacity;
    }
    for (;;) {
        ssize_t count = read(fd, buffer_ + end_, capacity_ - end_);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count > 0) {
            end_ += static_cast<std::size_t>(count);
        } else {
            atEnd_ = true;
        }
        // Defined bytes behind the text: a scan's block that reaches there reads
        // zeros, never what an earlier, longer fill left.
        std::memset(buffer_ + end_, 0, kBytesBehindText);
        return true;
    }
}

LineReader::Status LineReader::nextAfterFill(int fd, Line &line) noexcept {
    std::size_t searched = end_ - begin_; // bytes of the line known to hold no newline
    for (;;) {
        if (atEnd_) {
            std::size_t available = end_ - begin_;
            if (available == 0) {
                return Status::kEnd;
            }
            // The last line has no newline: the byte kept behind the text takes its NUL.
            char *start = buffer_ + begin_;
            start[available] = '\0';
            line = Line{start, available};
            begin_ = end_;
            return Status::kLine;
        }
        if (!fill(fd)) {
            return Status::kOutOfMemory;
        }
        char *start = buffer_ + begin_;
        std::size_t available = end_ - begin_;
        auto *newline =
            available > searched
                ? static_cast<char *>(std::memchr(start + searched, '\n', available - searched))
                : nullptr;
        if (newline != nullptr) {
            return handOutLine(start, newline, line);
        }
        searched = available;
    }
}

} // namespace kovaafp
