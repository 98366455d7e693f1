// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The server-line reader and writer over arbitrary lines, zones and host names.
// Invariants: no crash; a failed write leaves afpd.conf byte for byte as it was;
// a successful one changes the server line alone, keeps its rest, and reads back.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <unistd.h>

#include "fuzz_sandbox.h"
#include "kovaafp.h"

namespace {

std::string fuzzedHost;

[[noreturn]] void violated(const char *what, const std::string &before, const std::string &after) {
    std::fprintf(stderr, "server line: %s\n--- before ---\n%s\n--- after ---\n%s\n", what,
                 before.c_str(), after.c_str());
    std::abort();
}

bool holdsAny(const std::string &text, const char *characters) {
    return text.find_first_of(characters, 0, std::strlen(characters)) != std::string::npos;
}

} // namespace

// The library asks the system for the host name; here the input decides it.
extern "C" int gethostname(char *name, size_t length) {
    if (fuzzedHost.size() >= length) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(name, fuzzedHost.c_str(), fuzzedHost.size() + 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider input(data, size);
    fuzzing::sandboxRoot();

    fuzzedHost = input.ConsumeRandomLengthString(70);
    fuzzedHost = fuzzedHost.substr(0, fuzzedHost.find('\0'));
    std::string zone = input.ConsumeRandomLengthString(64);
    zone = zone.substr(0, zone.find('\0'));
    int readSize = input.ConsumeIntegralInRange<int>(-2, 64);
    std::string beforeLines = input.ConsumeRandomLengthString(200);
    std::string serverLine = input.ConsumeRandomLengthString(3000);
    std::string afterLines = input.ConsumeRemainingBytesAsString();
    if (beforeLines.find("-nouservol") != std::string::npos ||
        afterLines.find("-nouservol") != std::string::npos) {
        return 0; // the server line must be the one the test controls
    }
    if (!beforeLines.empty() && beforeLines.back() != '\n') {
        beforeLines += '\n';
    }
    serverLine = serverLine.substr(0, serverLine.find('\n')) + " -nouservol\n";
    std::string original = beforeLines + serverLine + afterLines;
    fuzzing::writeFile("/usr/kova/etc/afpd.conf", original);

    char buffer[80];
    std::memset(buffer, 'x', sizeof buffer);
    int readResult = KOVAAppleGetZoneValue(buffer, readSize);
    if (readSize <= 0 && readResult != -1) {
        violated("a bad size was accepted", original, original);
    }
    if (readResult == 0 && std::strlen(buffer) >= static_cast<size_t>(readSize)) {
        violated("the zone read overflows its size", original, original);
    }

    int writeResult = KOVAAppleSetZoneValue(zone.c_str());
    std::string written = fuzzing::readFile("/usr/kova/etc/afpd.conf");
    if (writeResult != 0) {
        if (written != original) {
            violated("a failed write changed the file", original, written);
        }
        return 0;
    }
    if (holdsAny(zone, " \t\r\n")) {
        violated("a zone with a separator was stored", original, written);
    }
    if (written.compare(0, beforeLines.size(), beforeLines) != 0 ||
        written.size() < afterLines.size() ||
        written.compare(written.size() - afterLines.size(), afterLines.size(), afterLines) != 0) {
        violated("lines other than the server line changed", original, written);
    }
    std::string newLine =
        written.substr(beforeLines.size(), written.size() - beforeLines.size() - afterLines.size());
    std::string shortHost = fuzzedHost.substr(0, fuzzedHost.find('.'));
    std::string serverName = zone.empty() ? shortHost : shortHost + ":AFPServer@" + zone;
    if (newLine.compare(0, serverName.size() + 1, serverName + " ") != 0) {
        violated("the new server name", original, written);
    }
    // The old name (the first word, unless it is an option) goes; the rest stays.
    size_t oldStart = serverLine.find_first_not_of(" \t");
    std::string oldRest = serverLine[oldStart] == '-'
                              ? serverLine.substr(oldStart)
                              : serverLine.substr(serverLine.find_first_of(" \t\n", oldStart) + 1);
    if (newLine.substr(serverName.size() + 1) != oldRest) {
        violated("the rest of the server line", original, written);
    }
    if (newLine.size() > 2047) { // the writer's 2048-byte buffer, terminator included
        violated("a server line longer than the writer's buffer", original, written);
    }
    // An empty host name leaves the server name empty, and the reader then takes
    // the first option for it: only a named host reads back.
    if (!shortHost.empty() && !holdsAny(shortHost, " \t") &&
        shortHost.find("AFPServer@") == std::string::npos) {
        char current[36];
        if (KOVAAppleGetZoneValue(current, sizeof current) != 0) {
            violated("the stored line does not read back", original, written);
        }
        std::string expected = zone.size() < sizeof current ? zone : "";
        if (expected != current) {
            violated("the zone does not read back", original, written);
        }
    }
    return 0;
}
