// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Test names for cases that are bare texts: letters and digits kept, every
// other byte written as its hex value, so the name says which text failed.
#ifndef SERVICES_CASE_NAMES_H
#define SERVICES_CASE_NAMES_H

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace case_names {

inline std::string fromText(const ::testing::TestParamInfo<std::string> &tested) {
    std::string name = "case" + std::to_string(tested.index) + "_";
    for (unsigned char byte : tested.param) {
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9')) {
            name += static_cast<char>(byte);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "x%02X", byte);
            name += hex;
        }
    }
    return name.size() > 60 ? name.substr(0, 60) : name;
}

} // namespace case_names

#endif
