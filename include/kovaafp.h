/*
 * libkovaafp: settings of the AFP file service and the Apple services beside it.
 *
 * Every function is a plain C entry that reads the configuration afresh, changes
 * what it must and returns; the library keeps no state and starts no threads.
 * Results: 0 on success, -1 on failure, unless a function says otherwise.
 * Failures are reported to the system log (syslog(3); the library never calls
 * openlog, the caller owns the log's identity) and, where noted, through the
 * core utility library's last error (KORECErrGet).
 */
#ifndef KOVAAFP_H
#define KOVAAFP_H

#include <stdint.h>

#ifdef __cplusplus
#define KOVAAFP_NOEXCEPT noexcept
extern "C" {
#else
#define KOVAAFP_NOEXCEPT
#endif

#if defined(KOVAAFP_BUILDING_LIBRARY)
#define KOVAAFP_API __attribute__((visibility("default")))
#else
#define KOVAAFP_API
#endif

/* Marks of a zone record. */
#define KOVA_APPLE_ZONE_CURRENT 0x1u /* the AFP server's current zone */
#define KOVA_APPLE_ZONE_FIRST 0x4u   /* the first record of the list */

/* One record of the zone list; allocated by KOVAAppleZoneGet, released by KOVAAppleZoneFree. */
typedef struct KOVAAppleZone {
    uint32_t flags;             /* KOVA_APPLE_ZONE_* marks; every other bit is 0 */
    char name[36];              /* NUL-terminated, at most 35 bytes (longer names are cut) */
    struct KOVAAppleZone *next; /* NULL on the last record */
} KOVAAppleZone;

/* ---- Quick disconnect ("disconnect time" in /etc/afp.conf) ---- */

/* Stores 1 in *quick when quick disconnect is on (disconnect time 0, no leading
 * number, or no key), 0 when it is off. *quick is written only on success.
 * NULL quick: -1, last error 0x0D00. */
KOVAAFP_API int KOVAAFPDisconnectQuickGet(int *quick) KOVAAFP_NOEXCEPT;

/* quick == 1 stores disconnect time 0, any other value stores 48. */
KOVAAFP_API int KOVAAFPDisconnectQuickSet(int quick) KOVAAFP_NOEXCEPT;

/* ---- AppleTalk zone list (/usr/kova/etc/atalkd.conf, read only) ---- */

/* Lists the zones that atalkd.conf gives to every reported interface, or to
 * interfaceName alone. On success *list receives the first record, or NULL when
 * no zone was found; on failure, and when atalkd.conf does not exist (result 0),
 * *list is not written: preset it to NULL. The caller owns the list and releases
 * it with KOVAAppleZoneFree. */
KOVAAFP_API int KOVAAppleZoneGet(const char *interfaceName, KOVAAppleZone **list) KOVAAFP_NOEXCEPT;

/* Releases a whole list; NULL does nothing. */
KOVAAFP_API void KOVAAppleZoneFree(KOVAAppleZone *list) KOVAAFP_NOEXCEPT;

/* ---- The AFP server's zone (server line of /usr/kova/etc/afpd.conf) ---- */

/* Copies the zone of the server name into buffer (the empty text when there is
 * none or it does not fit in size bytes). */
KOVAAFP_API int KOVAAppleGetZoneValue(char *buffer, int size) KOVAAFP_NOEXCEPT;

/* Rewrites the server name as <short host name>:AFPServer@<zone>, or the short
 * host name alone for the empty zone; the rest of the line is kept. */
KOVAAFP_API int KOVAAppleSetZoneValue(const char *zone) KOVAAFP_NOEXCEPT;

/* KOVAAppleSetZoneValue(""). */
KOVAAFP_API int KOVAAppleClearZoneValue(void) KOVAAFP_NOEXCEPT;

/* ---- AppleTalk switch ---- */

/* Under a file lock: ends afpd, writes the zone, and either starts afpd again
 * (AppleTalk value unchanged) or stores the new "AppleTalk" value in
 * /etc/kovainfo.conf, ends atalkd and runs /usr/kova/etc/rc.atalk. */
KOVAAFP_API int KOREAppleSetZone(const char *appleTalk, const char *zone) KOVAAFP_NOEXCEPT;

/* 1 when the service unit "atalk" is active, otherwise 0. */
KOVAAFP_API int KOVAAppleTestAppleRunning(void) KOVAAFP_NOEXCEPT;

/* ---- Time Machine share over AFP ---- */

/* 1: the Time Machine share was written into buffer (cut to size - 1 bytes);
 * 0: none (Time Machine over AFP off, or no share); -1: failure. buffer is
 * untouched unless the result is 1. */
KOVAAFP_API int KOVAAFPTimeMachineGet(char *buffer, int size) KOVAAFP_NOEXCEPT;

/* Makes newShare the Time Machine share and switches Time Machine over AFP on,
 * if oldShare is NULL or names the current share (letter case ignored). */
KOVAAFP_API int KOVAAFPTimeMachineSet(const char *oldShare, const char *newShare) KOVAAFP_NOEXCEPT;

/* Switches Time Machine over AFP off if share is the current share (letter case ignored). */
KOVAAFP_API int KOVAAFPTimeMachineDel(const char *share) KOVAAFP_NOEXCEPT;

/* ---- Settings pages ---- */

/* Applies the AFP page's Time Machine share: nothing when apply is 0 or share is
 * NULL, or when share equals the current share byte for byte. */
KOVAAFP_API int KOVAUISetAFP(int apply, const char *share) KOVAAFP_NOEXCEPT;

/* Switches the "bonjour" unit on (enable 1) or off (enable 0); stores 1 in
 * *changed (when not NULL) after a switch, with an event-log entry. */
KOVAAFP_API int KOVAUISetBonjourSupport(int enable, int *changed) KOVAAFP_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* KOVAAFP_H */
