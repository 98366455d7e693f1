// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The line reader: lines split in its buffer, the read-ahead behind each one.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "byte_scans.h"
#include "line_reader.h"

namespace {

using kovaafp::ByteScan;
using kovaafp::Line;
using kovaafp::LineReader;
using kovaafp::test::scanName;
using kovaafp::test::scansOfThisProcessor;

// A file in memory with the given bytes, read from its start.
class MemoryFile {
  public:
    explicit MemoryFile(const std::string &content) : fd_(memfd_create("lines", MFD_CLOEXEC)) {
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(write(fd_, content.data(), content.size()), static_cast<ssize_t>(content.size()));
        EXPECT_EQ(lseek(fd_, 0, SEEK_SET), 0);
    }
    ~MemoryFile() { close(fd_); }
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;

    int fd() const { return fd_; }

  private:
    int fd_;
};

struct ReadResult {
    std::vector<std::string> lines;
    std::string behindLastLine; // the read-ahead bytes behind the last line's NUL
};

// Reads every line, touching the read-ahead behind each (out of bounds is
// what AddressSanitizer reports in the sanitizer suite).
ReadResult readAll(const std::string &content, ByteScan scan) {
    MemoryFile file(content);
    LineReader reader;
    ReadResult result;
    Line line;
    LineReader::Status status;
    while ((status = reader.next(file.fd(), line, scan)) == LineReader::Status::kLine) {
        EXPECT_EQ(line.text[line.length], '\0');
        result.lines.emplace_back(line.text, line.length);
        result.behindLastLine.assign(line.text + line.length + 1, kovaafp::kLineReadAhead);
    }
    EXPECT_EQ(status, LineReader::Status::kEnd);
    return result;
}

std::string lineOf(std::size_t length, char fill) {
    return std::string(length, fill);
}

class LineReaderScan : public testing::TestWithParam<ByteScan> {};

TEST_P(LineReaderScan, splitsLinesAroundTheReadSizeAndKeepsALastLineWithoutNewline) {
    // Reads are 64 KiB: lines that end just before, on and after one, and a
    // line longer than two reads.
    const std::vector<std::string> lines = {
        "eth0 -zone A", lineOf(65535 - 13, 'a'), lineOf(2, 'b'), lineOf(200000, 'c'), "", "last"};
    std::string content;
    for (const std::string &line : lines) {
        content += line + "\n";
    }
    content.pop_back();

    ReadResult result = readAll(content, GetParam());

    EXPECT_EQ(result.lines, lines);
    EXPECT_EQ(result.behindLastLine, std::string(kovaafp::kLineReadAhead, '\0'))
        << "zeros behind the text, never bytes of an earlier fill";
}

// Whatever the file's size, the bytes behind its last line are read, and zero.
TEST_P(LineReaderScan, aFileEndingAtTheBufferEdgeStillHasItsReadAhead) {
    for (std::size_t size : {std::size_t{1}, std::size_t{65535}, std::size_t{65536},
                             std::size_t{65537}, std::size_t{131072}}) {
        std::string content = lineOf(size - 1, 'x') + "\n";
        ReadResult result = readAll(content, GetParam());
        ASSERT_EQ(result.lines.size(), 1u) << size;
        EXPECT_EQ(result.lines[0].size(), size - 1);
        EXPECT_EQ(result.behindLastLine, std::string(kovaafp::kLineReadAhead, '\0')) << size;
    }
}

TEST_P(LineReaderScan, anEmptyFileHasNoLine) {
    EXPECT_TRUE(readAll("", GetParam()).lines.empty());
}

// Lines of every length up to and across three blocks, one after another, so
// that each newline falls on each byte of a block, the last line with and
// without its newline.
TEST_P(LineReaderScan, newlinesOnEveryByteOfABlock) {
    std::vector<std::string> lines;
    std::string content;
    for (std::size_t length = 0; length <= 50; ++length) {
        for (char fill : {'a', ' ', '\0'}) {
            lines.push_back(lineOf(length, fill));
            content += lines.back() + "\n";
        }
    }
    EXPECT_EQ(readAll(content, GetParam()).lines, lines);
    content.pop_back();
    EXPECT_EQ(readAll(content, GetParam()).lines, lines);
}

INSTANTIATE_TEST_SUITE_P(Scans, LineReaderScan, testing::ValuesIn(scansOfThisProcessor()),
                         scanName);

} // namespace
