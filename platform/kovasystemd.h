/* Service manager (libkovasystemd.so.7). */
#ifndef KOVASYSTEMD_H
#define KOVASYSTEMD_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Exactly 1 means yes. */
int KOVACSystemdActiveStatusGet(const char *unit);
int KOVACSystemdEnableStatusGet(const char *unit);

/* false means failure. */
bool KOVACSystemdEnable(const char *unit);
bool KOVACSystemdStart(const char *unit);
bool KOVACSystemdStop(const char *unit);
bool KOVACSystemdDisable(const char *unit);

#ifdef __cplusplus
}
#endif

#endif /* KOVASYSTEMD_H */
