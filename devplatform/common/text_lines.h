// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Lines of a file's text, trimming, and the checks that keep a stored text on one line.
#ifndef KOVADEV_TEXT_LINES_H
#define KOVADEV_TEXT_LINES_H

#include <cstddef>
#include <string>
#include <string_view>

namespace kovadev {

// One line: its text [begin, textEnd) and its line end [textEnd, end) ("\r\n", "\n" or none).
struct LineBounds {
    size_t begin;
    size_t textEnd;
    size_t end;
};

// Walks the lines of a text in order; the last one may lack its line end.
class LineCursor {
  public:
    explicit LineCursor(std::string_view text) : text_(text) {}
    bool next(LineBounds &line);

  private:
    std::string_view text_;
    size_t position_ = 0;
};

// The text of a line without its line end, and the line end apart.
struct SplitLine {
    std::string_view text;
    std::string_view lineEnd;
};
SplitLine splitTrailingLineEnd(std::string_view line);

// True when the text holds neither "\n" nor "\r": it cannot add or cut a line.
bool isOneLine(std::string_view text);

// The characters given removed at both ends.
std::string_view trim(std::string_view text, std::string_view characters);
// Blanks and tabs removed at both ends.
std::string_view trimBlanks(std::string_view text);

// Copies a text with its terminator into a caller's buffer of `size` bytes; false when it
// does not fit or holds a NUL byte (a C text would end there).
bool copyOut(std::string_view text, char *buffer, int size);

} // namespace kovadev

#endif
