// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The core stand-in's key/value and line parsers and writers over arbitrary
// files, keys, values and lines. Invariants: no crash; a refused write leaves
// the file as it was; a write changes one line alone and reads back; no
// temporary file is left behind.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <vector>

#include "fuzz_sandbox.h"
#include "kovacore.h"

namespace {

// Stores arbitrary content in a sandboxed file, then runs one read and one write on it through
// either the key/value calls or the line calls. The file is read again after the write and
// compared with the original content. A broken rule goes to violated, which aborts so that the
// fuzzer records the input as a crash. The order in which input is consumed gives saved inputs
// their meaning, so changing it changes what they test.
const char kFile[] = "/etc/fuzz.conf";

[[noreturn]] void violated(const char *what, const std::string &before, const std::string &after) {
    std::fprintf(stderr, "core files: %s\n--- before ---\n%s\n--- after ---\n%s\n", what,
                 before.c_str(), after.c_str());
    std::abort();
}

// The text between newlines, the last piece included even when empty, so that
// a replaced line keeps its place whatever it becomes.
std::vector<std::string> pieces(const std::string &text) {
    // Gives one piece more than there are newlines: "a\nb\n" becomes "a", "b" and "", and an empty
    // text becomes one empty piece.
    std::vector<std::string> result;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    result.push_back(text.substr(start));
    return result;
}

// True when after is before with one line's text replaced.
bool oneLineReplaced(const std::string &before, const std::string &after) {
    std::vector<std::string> old = pieces(before);
    std::vector<std::string> now = pieces(after);
    // A differing count means that a newline was added or lost, which is no replacement.
    if (old.size() != now.size()) {
        return false;
    }
    size_t differing = 0;
    for (size_t i = 0; i < old.size(); ++i) {
        differing += old[i] != now[i];
    }
    // Zero is accepted as well, since a line may be replaced by the same text.
    return differing <= 1;
}

// True when after is before with one whole line added at its end.
bool oneLineAppended(const std::string &before, const std::string &after) {
    // A last line without its newline is expected to be ended first: "a" with "k=v" added must
    // become "a\nk=v\n".
    std::string prefix = before.empty() || before.back() == '\n' ? before : before + "\n";
    if (after.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    std::string added = after.substr(prefix.size());
    // The first newline must also be the last character, so exactly one line was added. The empty
    // test is needed: for an empty string, find gives npos and size() - 1 wraps to the same value.
    return !added.empty() && added.find('\n') == added.size() - 1;
}

bool noTemporaryLeft() {
    DIR *folder = opendir((fuzzing::sandboxRoot() + "/etc").c_str());
    bool clean = true;
    while (struct dirent *entry = readdir(folder)) {
        // 11 is the length of the prefix with both its dots; "fuzz.conf" itself has no leading dot
        // and does not match.
        clean = clean && std::strncmp(entry->d_name, ".fuzz.conf.", 11) != 0;
    }
    closedir(folder);
    return clean;
}

// Cut at the first NUL, so that the string and the C text passed to the calls are the same and can
// be compared later.
std::string cText(FuzzedDataProvider &input, size_t maxLength) {
    std::string text = input.ConsumeRandomLengthString(maxLength);
    return text.substr(0, text.find('\0'));
}

void fuzzKeyValue(FuzzedDataProvider &input, const std::string &original) {
    std::string key = cText(input, 24);
    std::string value = cText(input, 40);
    int size = input.ConsumeIntegralInRange<int>(0, 64);
    char buffer[64];
    // Filled with a character other than NUL, so that a missing terminator is not hidden by a zero
    // already there.
    std::memset(buffer, 'x', sizeof buffer);
    int got = KORECFileGetKeyValue(kFile, key.c_str(), buffer, size, 0);
    // A size of 8 leaves room for 7 characters and the terminator. With size 0 the length test
    // always holds, so a reported value is itself a violation.
    if (got > 0 && std::strlen(buffer) >= static_cast<size_t>(size)) {
        violated("a value read past its buffer", original, original);
    }
    int set = KORECFileSetKeyValue(kFile, key.c_str(), value.c_str(), "%s=%s\n");
    std::string written = fuzzing::readFile(kFile);
    if (set == -1) {
        if (written != original) {
            violated("a refused key/value write changed the file", original, written);
        }
        return;
    }
    if (!oneLineReplaced(original, written) && !oneLineAppended(original, written)) {
        violated("a key/value write changed more than one line", original, written);
    }
    // Values with a blank, a tab or a double quote are left out of the read-back check; an empty
    // value is included.
    bool plainValue = value.find_first_of(" \t\"") == std::string::npos;
    // Larger than the longest value, 40 bytes and a terminator, so a mismatch cannot come from
    // truncation.
    char readBack[128];
    if (plainValue &&
        (KORECFileGetKeyValue(kFile, key.c_str(), readBack, sizeof readBack, 0) != 1 ||
         value != readBack)) {
        violated("a stored value does not read back", original, written);
    }
}

void fuzzLine(FuzzedDataProvider &input, const std::string &original) {
    std::string pattern = cText(input, 12);
    std::string newLine = cText(input, 80);
    int size = input.ConsumeIntegralInRange<int>(0, 256);
    std::vector<char> buffer(256, 'x');
    int got = KORECFileGetLine(kFile, pattern.c_str(), buffer.data(), size, 0);
    // Here 0 counts as a successful read, and size 0 is exempt because any length would reach it.
    if (got >= 0 && size > 0 && std::strlen(buffer.data()) >= static_cast<size_t>(size)) {
        violated("a line read past its buffer", original, original);
    }
    int set = KORECFileSetLine(kFile, pattern.c_str(), newLine.c_str(), 0);
    std::string written = fuzzing::readFile(kFile);
    if (set == -1) {
        if (written != original) {
            violated("a refused line write changed the file", original, written);
        }
        return;
    }
    // Unlike a key/value write, an added line is not accepted. A newLine stored with a newline
    // inside it would raise the number of pieces and fail too.
    if (!oneLineReplaced(original, written)) {
        violated("a line write did not replace exactly one line", original, written);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider input(data, size);
    fuzzing::sandboxRoot();
    bool keyValue = input.ConsumeBool();
    std::string content = input.ConsumeRandomLengthString(4096);
    // The file is written afresh on each run, so no run depends on what the one before it left.
    fuzzing::writeFile(kFile, content);
    if (keyValue) {
        fuzzKeyValue(input, content);
    } else {
        fuzzLine(input, content);
    }
    // Checked after refused writes too, as both paths return normally in that case.
    if (!noTemporaryLeft()) {
        violated("a temporary file was left behind", content, fuzzing::readFile(kFile));
    }
    return 0;
}
