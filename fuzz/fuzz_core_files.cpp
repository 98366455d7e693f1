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

const char kFile[] = "/etc/fuzz.conf";

[[noreturn]] void violated(const char *what, const std::string &before, const std::string &after) {
    std::fprintf(stderr, "core files: %s\n--- before ---\n%s\n--- after ---\n%s\n", what,
                 before.c_str(), after.c_str());
    std::abort();
}

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> result;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        result.push_back(text.substr(start, end - start));
        start = end;
    }
    return result;
}

// True when after is before with exactly one line replaced or one line added.
bool oneLineChanged(const std::string &before, const std::string &after) {
    std::vector<std::string> old = lines(before);
    std::vector<std::string> now = lines(after);
    if (now.size() != old.size() && now.size() != old.size() + 1) {
        return false;
    }
    size_t differing = 0;
    for (size_t i = 0; i < old.size(); ++i) {
        std::string oldLine = old[i];
        // An appended line may first terminate an unterminated last line.
        if (i + 1 == old.size() && now.size() == old.size() + 1 && oldLine.back() != '\n') {
            oldLine += '\n';
        }
        differing += oldLine != now[i];
    }
    return now.size() == old.size() ? differing <= 1 : differing == 0;
}

bool noTemporaryLeft() {
    DIR *folder = opendir((fuzzing::sandboxRoot() + "/etc").c_str());
    bool clean = true;
    while (struct dirent *entry = readdir(folder)) {
        clean = clean && std::strncmp(entry->d_name, ".fuzz.conf.", 11) != 0;
    }
    closedir(folder);
    return clean;
}

std::string cText(FuzzedDataProvider &input, size_t maxLength) {
    std::string text = input.ConsumeRandomLengthString(maxLength);
    return text.substr(0, text.find('\0'));
}

void fuzzKeyValue(FuzzedDataProvider &input, const std::string &original) {
    std::string key = cText(input, 24);
    std::string value = cText(input, 40);
    int size = input.ConsumeIntegralInRange<int>(0, 64);
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    int got = KORECFileGetKeyValue(kFile, key.c_str(), buffer, size, 0);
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
    if (!oneLineChanged(original, written)) {
        violated("a key/value write changed more than one line", original, written);
    }
    bool plainValue = value.find_first_of(" \t\"") == std::string::npos;
    char readBack[128];
    if (plainValue && (KORECFileGetKeyValue(kFile, key.c_str(), readBack, sizeof readBack, 0) != 1 ||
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
    if (!oneLineChanged(original, written) || lines(written).size() != lines(original).size()) {
        violated("a line write did not replace exactly one line", original, written);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider input(data, size);
    fuzzing::sandboxRoot();
    bool keyValue = input.ConsumeBool();
    std::string content = input.ConsumeRandomLengthString(4096);
    fuzzing::writeFile(kFile, content);
    if (keyValue) {
        fuzzKeyValue(input, content);
    } else {
        fuzzLine(input, content);
    }
    if (!noTemporaryLeft()) {
        violated("a temporary file was left behind", content, fuzzing::readFile(kFile));
    }
    return 0;
}
