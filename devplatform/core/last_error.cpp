// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "last_error.h"

#include <cstdio>

namespace {

// Long enough for any source file name a caller passes; longer ones are cut.
constexpr size_t kFileNameCapacity = 128;

struct LastError {
    int code = 0;
    char file[kFileNameCapacity] = {};
    int line = 0;
};

// Per thread, so concurrent callers never read each other's failure.
thread_local LastError lastError;

} // namespace

namespace kovacore {

int fail(int code, const char *entry) noexcept {
    KORECErrSetEx(code, entry, 0);
    return -1;
}

} // namespace kovacore

extern "C" int KORECErrSetEx(int code, const char *file, int line) {
    lastError.code = code;
    // A copy: the caller's text may be a buffer that it reuses.
    std::snprintf(lastError.file, sizeof lastError.file, "%s", file == nullptr ? "" : file);
    lastError.line = line;
    return 0;
}

extern "C" int KORECErrGet(void) {
    return lastError.code;
}

extern "C" const char *KORECErrGetFile(void) {
    return lastError.file;
}

extern "C" int KORECErrGetLine(void) {
    return lastError.line;
}
