// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// A small sandbox root (KOVA_ROOT) as a typical machine has it: a few
// interfaces, short configuration files, the two daemon programs.
#ifndef KOVAAFP_BENCH_TYPICAL_SANDBOX_H
#define KOVAAFP_BENCH_TYPICAL_SANDBOX_H

#include <string>

namespace kovabench {

// Builds the tree in a fresh temporary folder and points KOVA_ROOT at it;
// removes the tree on destruction. Throws std::runtime_error when a file
// cannot be written.
class TypicalSandbox {
  public:
    TypicalSandbox();
    ~TypicalSandbox();
    TypicalSandbox(const TypicalSandbox &) = delete;
    TypicalSandbox &operator=(const TypicalSandbox &) = delete;

    const std::string &root() const { return root_; }
    // Leaves the tree in place on destruction (for a caller that inspects or counts its removal
    // apart).
    void keep() { keep_ = true; }
    // Writes root + fixedPath, making its folders.
    void write(const std::string &fixedPath, const std::string &content, int mode = 0644) const;

  private:
    std::string root_;
    bool keep_ = false;
};

} // namespace kovabench

#endif
