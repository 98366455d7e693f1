// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The sandbox the command works in: --root, else KOVA_ROOT from the environment, else
// none (the real system). Checked before any library call.
#ifndef KOVAAFP_TOOLS_SANDBOX_ROOT_H
#define KOVAAFP_TOOLS_SANDBOX_ROOT_H

#include <string>

namespace kovaafp_cli {

// Checks the root that the user named and points KOVA_ROOT at it (the absolute path of
// --root). kExitSuccess, or the exit status after the reason was printed: a KOVA_ROOT that
// is not an absolute path of an existing folder is bad usage, as a bad --root is.
int chooseSandboxRoot(const std::string &rootOption);

// A fixed path under the chosen root, as the platform maps it; the path itself without one.
std::string underSandboxRoot(const char *fixedPath);

} // namespace kovaafp_cli

#endif
