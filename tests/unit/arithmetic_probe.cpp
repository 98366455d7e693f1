// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later
//
// Runs the server line's and the compared share's arithmetic, as the library and the
// command share it, on cases read from stdin, so that the binding's copy of it can be
// held to the same table. One case a line: an operation and its arguments, each in
// hex after an "x" ("x" alone is empty, "-" is none); one answer a line, written the
// same way, or 1 / 0.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "compared_share.h"
#include "server_line.h"

namespace {

std::optional<std::string> fromHex(const std::string &word) {
    if (word == "-") {
        return std::nullopt;
    }
    std::string bytes;
    for (std::size_t i = 1; i + 1 < word.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(word.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::string toHex(const std::optional<std::string> &bytes) {
    if (!bytes) {
        return "-";
    }
    std::string word = "x";
    char pair[3];
    for (unsigned char byte : *bytes) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        word += pair;
    }
    return word;
}

const char *orNull(const std::optional<std::string> &text) {
    return text ? text->c_str() : nullptr;
}

std::string answer(const std::string &operation, const std::vector<std::optional<std::string>> &a) {
    using namespace kovaafp;
    if (operation == "kept" && a.size() == 1) {
        const char *kept = keptOptions(a[0]->c_str());
        return toHex(kept == nullptr ? std::nullopt : std::optional<std::string>(kept));
    }
    if (operation == "host" && a.size() == 1) {
        char hostName[kHostNameSize] = {};
        std::strncpy(hostName, a[0]->c_str(), sizeof hostName); // as gethostname fills it
        shortenHostName(hostName);
        return toHex(std::string(hostName));
    }
    if (operation == "fits" && a.size() == 3) {
        return serverLineFits(*a[0], *a[1], *a[2]) ? "1" : "0";
    }
    if (operation == "line" && a.size() == 3) {
        char serverLine[kServerLineSize] = {};
        if (!buildServerLine(serverLine, a[0]->c_str(), a[1]->c_str(), a[2]->c_str())) {
            return "-";
        }
        return toHex(std::string(serverLine));
    }
    if (operation == "compared" && a.size() == 2) {
        return toHex(std::string(shareAsCompared(a[0]->c_str(), orNull(a[1]))));
    }
    return "unknown case: " + operation;
}

} // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string operation;
        std::string word;
        words >> operation;
        std::vector<std::optional<std::string>> arguments;
        while (words >> word) {
            arguments.push_back(fromHex(word));
        }
        std::cout << answer(operation, arguments) << '\n';
    }
    return 0;
}
