// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The library logs through vsyslog (or __vsyslog_chk when built with fortified
// sources). The command defines both and exports them, so the dynamic linker binds
// the library's calls here before the C library's; each message is kept, then handed
// on to the C library's own function, so the system log receives it as before.
#include "library_messages.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>

namespace kovaafp_cli {

namespace {

bool echoing = false;
std::vector<std::string> callMessages;

// Reads the arguments through copies only: the caller hands the same list on to the
// C library's own function.
void keep(const char *format, va_list arguments) {
    va_list measuring;
    va_copy(measuring, arguments);
    int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length < 0) {
        return;
    }
    std::string message(static_cast<size_t>(length) + 1, '\0');
    va_list writing;
    va_copy(writing, arguments);
    std::vsnprintf(&message[0], message.size(), format, writing);
    va_end(writing);
    message.pop_back();
    if (echoing) {
        std::fprintf(stderr, "kovaafp: %s\n", message.c_str());
    }
    callMessages.push_back(std::move(message));
}

template <typename Function> Function nextDefinition(const char *name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

void echoLibraryMessages(bool echo) {
    echoing = echo;
}

bool libraryMessagesEchoed() {
    return echoing;
}

void forgetMessages() {
    callMessages.clear();
}

const std::vector<std::string> &messagesOfCall() {
    return callMessages;
}

} // namespace kovaafp_cli

extern "C" {

void vsyslog(int priority, const char *format, va_list arguments) {
    using Vsyslog = void (*)(int, const char *, va_list);
    static const Vsyslog systemVsyslog = kovaafp_cli::nextDefinition<Vsyslog>("vsyslog");
    kovaafp_cli::keep(format, arguments);
    if (systemVsyslog != nullptr) {
        systemVsyslog(priority, format, arguments);
    }
}

void __vsyslog_chk(int priority, int flag, const char *format, va_list arguments) {
    using VsyslogChk = void (*)(int, int, const char *, va_list);
    static const VsyslogChk systemVsyslogChk =
        kovaafp_cli::nextDefinition<VsyslogChk>("__vsyslog_chk");
    kovaafp_cli::keep(format, arguments);
    if (systemVsyslogChk != nullptr) {
        systemVsyslogChk(priority, flag, format, arguments);
    }
}

} // extern "C"
