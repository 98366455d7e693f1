// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

/* Between the C interposers and the C++ fake. */
#ifndef KOVAAFP_TESTS_FAKE_LIBC_BRIDGE_H
#define KOVAAFP_TESTS_FAKE_LIBC_BRIDGE_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void fake_capture_log(int priority, const char *format, va_list arguments);
int fake_host_name(char *host, size_t size, int *error);

int fake_allocation_faults_supported(void);
void fake_allocation_arm(int failAtCall);
void fake_allocation_disarm(void);
int fake_allocation_calloc_calls(void);
int fake_allocation_outstanding(void);

#ifdef __cplusplus
}
#endif

#endif
