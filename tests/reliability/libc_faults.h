// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The C library's allocator and write(), interposed by this test binary (never
// under a sanitizer, which brings its own): the k-th allocation or the next
// append of the arming thread fails, and every block is counted.
#ifndef KOVAAFP_RELIABILITY_LIBC_FAULTS_H
#define KOVAAFP_RELIABILITY_LIBC_FAULTS_H

namespace libc_faults {

// From now on the calling thread's allocation number `k` (1 for the next) fails
// with ENOMEM, as do none of the others. 0 disarms.
void failAllocation(long k);
// Ends the failing, so that judging a call's result may allocate; allocationFailed() stays.
void stopFailing();
// Allocations the calling thread asked for since it armed, and whether one failed.
long allocationsSinceArmed();
bool allocationFailed();

// Blocks allocated and not yet freed, by all threads.
long liveBlocks();

// The calling thread's next write() to a descriptor opened for appending (the event
// log's) fails with this errno (0 disarms).
void failNextAppend(int error);

// While on, every other read() of the calling thread fails with EINTR before reading
// anything, starting with the next one: each reader must retry to get its data.
void interruptReads(bool on);
// The reads of the calling thread failed so since interruptReads(true).
long interruptedReads();

// pidfd_open fails with ENOSYS for every thread, as on a kernel before 5.3 (or under
// valgrind), while this is on.
void withoutPidfds(bool on);

} // namespace libc_faults

#endif
