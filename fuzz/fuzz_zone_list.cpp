// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Differential fuzzing of the zone list: the library's list over the stand-ins
// against a small model of the listing rules written here from scratch.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <set>
#include <string>
#include <vector>

#include "fuzz_sandbox.h"
#include "kovaafp.h"

namespace {

// Feeds one fuzzed atalkd.conf to the library and to a model, then compares the two lists record
// by record. The entry point first writes the interface list, the server line and the zone file
// into the sandbox, because the library reads its input from those files. The model gets the same
// content, reported names, filter and current zone as arguments, splits each line into words and
// builds its records in file order. Any difference in name, flags or length aborts the process,
// which the fuzzer sees as a crash.
struct ModelZone {
    std::string name;
    uint32_t flags;
};

bool isSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// Runs of separators yield no empty token, so callers may read the first character of each token.
// A carriage return is no separator and stays in its word.
std::vector<std::string> splitTokens(const std::string &line) {
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isSeparator(line[i])) {
            ++i;
        }
        size_t start = i;
        while (i < line.size() && !isSeparator(line[i])) {
            ++i;
        }
        if (i > start) {
            tokens.push_back(line.substr(start, i - start));
        }
    }
    return tokens;
}

// Only capitals in the token are folded, so the option must be passed in lower case.
bool equalsIgnoringCase(const std::string &token, const char *option) {
    if (token.size() != std::strlen(option)) {
        return false;
    }
    for (size_t i = 0; i < token.size(); ++i) {
        unsigned char a = static_cast<unsigned char>(token[i]);
        unsigned char b = static_cast<unsigned char>(option[i]);
        if (a != b && !(a >= 'A' && a <= 'Z' && a + 32 == b)) {
            return false;
        }
    }
    return true;
}

std::vector<ModelZone> modelList(const std::string &content, const std::set<std::string> &reported,
                                 const char *interfaceName, const std::string &currentZone) {
    std::vector<ModelZone> zones;
    std::set<std::string> seen;
    size_t lineStart = 0;
    while (lineStart < content.size()) {
        size_t lineEnd = content.find('\n', lineStart);
        size_t length = (lineEnd == std::string::npos ? content.size() : lineEnd) - lineStart;
        std::string line = content.substr(lineStart, length);
        // Advances before any `continue` below, so a skipped line cannot stall the loop.
        lineStart = lineEnd == std::string::npos ? content.size() : lineEnd + 1;
        line = line.substr(0, line.find('\0')); // the line is C text
        std::vector<std::string> tokens = splitTokens(line);
        if (tokens.empty() || (interfaceName != nullptr && tokens[0] != interfaceName) ||
            reported.count(tokens[0]) == 0) {
            continue;
        }
        for (size_t i = 1; i < tokens.size(); ++i) {
            // A "-zone" that ends its line names nothing.
            if (!equalsIgnoringCase(tokens[i], "-zone") || i + 1 >= tokens.size()) {
                continue;
            }
            // Takes the next word whatever it is: in "-zone -zone A" the second "-zone" is used up
            // here, and A is then an ordinary word, so no zone results.
            std::string zone = tokens[++i];
            if (zone[0] == '-') {
                continue; // consumed, not an option itself
            }
            if (zone[0] == '"') {
                zone.erase(0, 1);
            }
            // The cut is at the last quote, so "Lab"x becomes Lab, and a lone quote becomes empty
            // and is skipped.
            size_t lastQuote = zone.rfind('"');
            if (lastQuote != std::string::npos) {
                zone.erase(lastQuote);
            }
            // Duplicates are judged on the full name, before the cut to 35 bytes, so two long
            // names with the same first 35 bytes give two records.
            if (zone.empty() || !seen.insert(zone).second) {
                continue;
            }
            ModelZone record{zone.substr(0, 35), 0};
            if (record.name == currentZone) {
                // The first record holds the current mark only until a match turns up. With server
                // zone B and "eth0 -zone A -zone B", A goes from 5 to 4 and B gets 1.
                if (!zones.empty()) {
                    zones.front().flags &= ~KOVA_APPLE_ZONE_CURRENT;
                }
                record.flags |= KOVA_APPLE_ZONE_CURRENT;
            }
            if (zones.empty()) {
                record.flags = KOVA_APPLE_ZONE_CURRENT | KOVA_APPLE_ZONE_FIRST;
            }
            zones.push_back(record);
        }
    }
    return zones;
}

// Interface and zone names without the characters that the files use as structure.
std::string plainName(FuzzedDataProvider &input, size_t maxLength) {
    std::string name = input.ConsumeRandomLengthString(maxLength);
    std::string plain;
    for (char c : name) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\0') {
            plain += c;
        }
    }
    return plain;
}

[[noreturn]] void mismatch(const char *what, const std::string &content) {
    std::fprintf(stderr, "zone list differs from the model: %s\n--- atalkd.conf ---\n%s\n", what,
                 content.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider input(data, size);
    fuzzing::sandboxRoot();

    std::set<std::string> reported;
    std::string interfaceList;
    static const char *const kPool[] = {"eth0", "eth1", "bond0", "wlan0"};
    unsigned count = input.ConsumeIntegralInRange<unsigned>(1, 4);
    for (unsigned i = 0; i < count; ++i) {
        std::string name = input.ConsumeBool()
                               ? std::string(kPool[input.ConsumeIntegralInRange<int>(0, 3)])
                               : plainName(input, 15);
        if (!name.empty() && reported.insert(name).second) {
            interfaceList += name + "\n";
        }
    }
    // The library fails when no interface is reported, so at least one name must exist.
    if (reported.empty()) {
        reported.insert("eth0");
        interfaceList = "eth0\n";
    }
    int filterChoice = input.ConsumeIntegralInRange<int>(0, 2);
    // Choice 2 may give an unreported or empty name, which should match no line.
    std::string filter = filterChoice == 1 ? *reported.begin() : plainName(input, 8);
    const char *interfaceName = filterChoice == 0 ? nullptr : filter.c_str();

    std::string serverZone = plainName(input, 40);
    // A zone of 36 bytes or more does not fit the record's name with its terminator and reads back
    // as empty text, which equals no listed zone.
    std::string currentZone = serverZone.size() < 36 ? serverZone : "";
    std::string content = input.ConsumeRemainingBytesAsString();

    fuzzing::writeFile("/etc/kova/interfaces", interfaceList);
    fuzzing::writeFile("/usr/kova/etc/afpd.conf", "srv1:AFPServer@" + serverZone + " -nouservol\n");
    fuzzing::writeFile("/usr/kova/etc/atalkd.conf", content);

    KOVAAppleZone *list = nullptr;
    if (KOVAAppleZoneGet(interfaceName, &list) != 0) {
        mismatch("the call failed", content);
    }
    std::vector<ModelZone> expected = modelList(content, reported, interfaceName, currentZone);
    size_t index = 0;
    for (const KOVAAppleZone *zone = list; zone != nullptr; zone = zone->next, ++index) {
        // Must precede the uses of expected[index] below.
        if (index >= expected.size()) {
            mismatch("more records than the model", content);
        }
        // Checked before the comparison below, which reads the name as C text.
        if (std::memchr(zone->name, '\0', sizeof zone->name) == nullptr) {
            mismatch("a name without its terminator", content);
        }
        if (expected[index].name != zone->name) {
            mismatch("a name", content);
        }
        if (expected[index].flags != zone->flags) {
            mismatch("the flags", content);
        }
    }
    if (index != expected.size()) {
        mismatch("fewer records than the model", content);
    }
    KOVAAppleZoneFree(list);
    return 0;
}
