/*
 * SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
 * SPDX-License-Identifier: LGPL-2.1-or-later
 */

/* The C library functions the fake platform interposes: the system log, the
 * host name, and calloc/free for allocation faults. Written in C so that the
 * definitions match <syslog.h>, <unistd.h> and <stdlib.h> exactly. */
#include <errno.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

#include "fake_libc_bridge.h"

void syslog(int priority, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    fake_capture_log(priority, format, arguments);
    va_end(arguments);
}

void vsyslog(int priority, const char *format, va_list arguments) {
    fake_capture_log(priority, format, arguments);
}

/* _FORTIFY_SOURCE turns syslog calls into these. */
void __syslog_chk(int priority, int flag, const char *format, ...) {
    (void)flag;
    va_list arguments;
    va_start(arguments, format);
    fake_capture_log(priority, format, arguments);
    va_end(arguments);
}

void __vsyslog_chk(int priority, int flag, const char *format, va_list arguments) {
    (void)flag;
    fake_capture_log(priority, format, arguments);
}

void openlog(const char *ident, int option, int facility) {
    (void)ident;
    (void)option;
    (void)facility;
}

void closelog(void) {}

int gethostname(char *name, size_t len) {
    char host[256];
    int error = 0;
    int result = fake_host_name(host, sizeof host, &error);
    if (result < 0) {
        errno = error;
        return -1;
    }
    size_t length = strlen(host);
    if (length >= len) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(name, host, length + 1);
    return 0;
}

#if defined(__SANITIZE_ADDRESS__)
#define FAKE_HAVE_ALLOCATION_FAULTS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) ||                         \
    __has_feature(thread_sanitizer)
#define FAKE_HAVE_ALLOCATION_FAULTS 0
#endif
#endif
#ifndef FAKE_HAVE_ALLOCATION_FAULTS
#define FAKE_HAVE_ALLOCATION_FAULTS 1
#endif

#if FAKE_HAVE_ALLOCATION_FAULTS
extern void *__libc_calloc(size_t count, size_t size);
extern void __libc_free(void *block);

enum { kTrackedBlocks = 4096 };
static int armed;
static int failAt;
static int callocCalls;
static void *tracked[kTrackedBlocks];

void *calloc(size_t count, size_t size) {
    if (!armed) {
        return __libc_calloc(count, size);
    }
    if (++callocCalls == failAt) {
        errno = ENOMEM;
        return NULL;
    }
    void *block = __libc_calloc(count, size);
    for (int i = 0; block != NULL && i < kTrackedBlocks; ++i) {
        if (tracked[i] == NULL) {
            tracked[i] = block;
            break;
        }
    }
    return block;
}

void free(void *block) {
    if (armed && block != NULL) {
        for (int i = 0; i < kTrackedBlocks; ++i) {
            if (tracked[i] == block) {
                tracked[i] = NULL;
                break;
            }
        }
    }
    __libc_free(block);
}

int fake_allocation_faults_supported(void) {
    return 1;
}

void fake_allocation_arm(int failAtCall) {
    memset(tracked, 0, sizeof tracked);
    callocCalls = 0;
    failAt = failAtCall;
    armed = 1;
}

void fake_allocation_disarm(void) {
    armed = 0;
}

int fake_allocation_calloc_calls(void) {
    return callocCalls;
}

int fake_allocation_outstanding(void) {
    int outstanding = 0;
    for (int i = 0; i < kTrackedBlocks; ++i) {
        outstanding += tracked[i] != NULL;
    }
    return outstanding;
}
#else
int fake_allocation_faults_supported(void) {
    return 0;
}
void fake_allocation_arm(int failAtCall) {
    (void)failAtCall;
}
void fake_allocation_disarm(void) {}
int fake_allocation_calloc_calls(void) {
    return 0;
}
int fake_allocation_outstanding(void) {
    return 0;
}
#endif
