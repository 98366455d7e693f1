// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Whole-file replacement for the other stand-ins.
#include <exception>
#include <string>

#include "file_access.h"
#include "kovacore_dev.h"
#include "last_error.h"
#include "mapped_path.h"

namespace {
constexpr const char *kEntry = "KORECFileWriteAtomic";
}

extern "C" int KORECFileWriteAtomic(const char *path, const char *data, size_t length) {
    kovacore::MappedPath file(path, kEntry);
    if (!file.ok()) {
        return -1;
    }
    if (data == nullptr && length > 0) {
        return kovacore::fail(KORECDEV_ERR_INVALID_ARGUMENT, kEntry);
    }
    try {
        const std::string bytes = length > 0 ? std::string(data, length) : std::string();
        // The lock still matters without reading: a concurrent editor must not write back
        // the text this call replaces.
        return kovacore::editFile(file.c_str(), kEntry, kovacore::MissingFile::Create,
                                  kovacore::CurrentText::NotNeeded,
                                  [&](const std::string *, std::string &replacement) {
                                      replacement = bytes;
                                      return 0;
                                  });
    } catch (const std::exception &) {
        return kovacore::fail(KORECDEV_ERR_NO_MEMORY, kEntry);
    }
}
