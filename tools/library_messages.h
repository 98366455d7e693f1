// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The library's system-log messages, as the command sees them: every message is
// still sent to the system log; the command keeps those of the current call, to show
// them when the call fails, and with --verbose echoes each one as it comes.
#ifndef KOVAAFP_TOOLS_LIBRARY_MESSAGES_H
#define KOVAAFP_TOOLS_LIBRARY_MESSAGES_H

#include <string>
#include <vector>

namespace kovaafp_cli {

// With echo, every message is printed on stderr as "kovaafp: <message>" when logged.
void echoLibraryMessages(bool echo);
bool libraryMessagesEchoed();

// Forgets the messages kept so far: what follows belongs to the next call.
void forgetMessages();
const std::vector<std::string> &messagesOfCall();

} // namespace kovaafp_cli

#endif
