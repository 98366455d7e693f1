// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Every file of a sandbox with its bytes, to show that a failed call wrote nothing.
#ifndef KOVAAFP_RELIABILITY_SANDBOX_SNAPSHOT_H
#define KOVAAFP_RELIABILITY_SANDBOX_SNAPSHOT_H

#include <map>
#include <string>

#include "temp_root.h"

namespace reliability {

// Path under the root -> content ("-> target" for a link, "<folder>" for a folder).
// /run and lock files are left out: locks and pid files come and go with every call.
using SandboxSnapshot = std::map<std::string, std::string>;

SandboxSnapshot snapshotOf(const testing_support::TempRoot &root);

// The entries that differ, one a line, for failure output.
std::string differences(const SandboxSnapshot &actual, const SandboxSnapshot &expected);

// A sandbox with every file the library and the stand-ins write, and the two
// programs the AppleTalk switch runs (they do nothing).
void writeFullSandbox(const testing_support::TempRoot &root);

} // namespace reliability

#endif
