// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "call_report.h"

#include <cstdio>

#include "kovacore.h"
#include "last_error_words.h"
#include "library_messages.h"

namespace kovaafp_cli {

void startCall() {
    forgetMessages();
    KORECErrSetEx(0, "", 0);
}

std::string lastErrorInWords(int code) {
    const char *words = code == 0 ? "none recorded" : "not a code of the core library";
    for (const LastErrorWords &known : kLastErrorWords) {
        if (known.code == code) {
            words = known.words;
        }
    }
    // Four digits are a minimum: 5 prints as 0x0005, while -1 becomes 0xFFFFFFFF through the cast.
    char text[32];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(code));
    return std::string(text) + " (" + words + ")";
}

void reportFailedCall(const char *what, const char *exportName, int result) {
    // Read before anything else can touch this thread's last error.
    const int lastError = KORECErrGet();
    if (!libraryMessagesEchoed()) {
        for (const std::string &message : messagesOfCall()) {
            std::fprintf(stderr, "kovaafp: %s\n", message.c_str());
        }
    }
    std::fprintf(stderr, "kovaafp: %s: %s returned %d, last error %s\n", what, exportName, result,
                 lastErrorInWords(lastError).c_str());
}

int exitStatusOf(const char *what, const char *exportName, int result) {
    if (callFailed(result)) {
        reportFailedCall(what, exportName, result);
        return kExitFailure;
    }
    return kExitSuccess;
}

} // namespace kovaafp_cli
