/*
 * SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
 * SPDX-License-Identifier: LGPL-2.1-or-later
 */

/*
 * libkovaafp: settings of the AFP file service and the Apple services beside it.
 *
 * Every function is a plain C entry that reads the configuration afresh, changes
 * what it must and returns; the library keeps no state and starts no threads.
 * Results: 0 on success, -1 on failure, unless a function says otherwise.
 * Failures are reported to the system log (syslog(3); the library never calls
 * openlog, the caller owns the log's identity) and, where noted, through the
 * core utility library's last error (KORECErrGet).
 *
 * Conventions of every function below:
 * - Text results go into a buffer that the caller provides with its size in
 *   bytes; what is written is always NUL-terminated. Text arguments are
 *   NUL-terminated; share names are UTF-8.
 * - Any thread may call any function; calls share no data of the library's own.
 *   Coordination with other programs that change the same files goes through
 *   the core utility library's file locks, where a function says so.
 * - Messages go to the system log at priority 3 (LOG_ERR) unless noted. They
 *   are listed below as the format with the values that fill it, in order:
 *   "%s:%d bad parameters" (afputil_disconnect_quick_get, 15) is logged as
 *   "afputil_disconnect_quick_get:15 bad parameters".
 * - Last-error codes recorded with KORECErrSetEx (code, source file, line) are
 *   the KOVAAFP_ERROR_* constants below (their words: data/last_errors.tsv). A
 *   function that records none of its own leaves whatever the failed platform
 *   call recorded.
 * - Every path releases what the call took (buffers, the open file, hashes, the
 *   Time Machine record, a lock) before it returns.
 * - Paths, keys, programs and unit names are fixed. The development platform
 *   (the stand-in libraries) takes each fixed path under the folder named by
 *   KOVA_ROOT when it is set; the library's own read of atalkd.conf does too.
 *
 * Each function's comment gives its contract first (arguments, results, what
 * the caller owns), then its messages: the format with the values that fill it.
 *
 * Siblings that differ where a caller might not expect it:
 * - KOVAUISetBonjourSupport refuses any enable other than 0 or 1 (-1, logged);
 *   KOVAAFPDisconnectQuickSet takes any int: 1 is on, everything else off.
 * - KOVAAFPTimeMachineGet cuts a share that does not fit the buffer (and
 *   returns 1); KOVAAppleGetZoneValue returns the empty text for a zone that
 *   does not fit (and returns 0).
 * - KOVAAFPTimeMachineSet and KOVAAFPTimeMachineDel compare share names without
 *   regard to letter case; KOVAUISetAFP compares exactly, and KOVAAppleZoneGet
 *   marks the current zone by an exact comparison.
 * - Missing arguments: the quick-disconnect, Time Machine and AppleTalk-switch
 *   functions record last error 0x0D00; the zone-value functions and the zone
 *   list only log; KOVAUISetAFP treats a NULL share as nothing to do (0).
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

/* Last-error codes that the library records (KORECErrGet reads them back). */
#define KOVAAFP_ERROR_OUT_OF_MEMORY 0x0200     /* an allocation failed */
#define KOVAAFP_ERROR_LOCK_NOT_TAKEN 0x0400    /* KORECFileLock failed */
#define KOVAAFP_ERROR_LOCK_NOT_RELEASED 0x0500 /* KORECFileUnlock failed */
#define KOVAAFP_ERROR_BAD_ARGUMENT 0x0D00      /* an argument is missing or out of range */

/* Marks of a zone record. */
#define KOVA_APPLE_ZONE_CURRENT 0x1u /* the AFP server's current zone */
#define KOVA_APPLE_ZONE_FIRST 0x4u   /* the first record of the list */

/* Sizes and texts a caller needs to pass values the library keeps whole.
 * A zone record's name, terminator included: longer zone names are listed cut, so a
 * longer server zone is never marked current. */
#define KOVA_APPLE_ZONE_NAME_SIZE 36
/* What ends the server name or its line: KOVAAppleSetZoneValue refuses a zone holding one. */
#define KOVA_APPLE_ZONE_BREAKERS " \t\r\n"
/* The server line of afpd.conf, terminator included: KOVAAppleSetZoneValue refuses a
 * new line (short host name, ":AFPServer@", zone, " ", rest of the line) that is longer. */
#define KOVAAFP_SERVER_LINE_SIZE 2048
/* KOVAAFPTimeMachineSet, KOVAAFPTimeMachineDel and KOVAUISetAFP read the current share
 * into this many bytes, terminator included: a longer share is compared cut to 491. */
#define KOVAAFP_COMPARED_SHARE_SIZE 492
/* KOVAAppleZoneGet looks at up to this many interfaces, those that KORENetGetInterfaceInfo
 * reports for the selector (the interfaces that can carry AppleTalk). */
#define KOVA_APPLE_ZONE_INTERFACE_CAPACITY 32
#define KOVA_APPLE_ZONE_INTERFACE_SELECTOR 2

/* Event-log codes that KOVAUISetBonjourSupport writes after a switch. */
#define KOVAAFP_BONJOUR_EVENT_ON 0x11800508u  /* switched on */
#define KOVAAFP_BONJOUR_EVENT_OFF 0x11800509u /* switched off */

/* One record of the zone list; allocated by KOVAAppleZoneGet, released by KOVAAppleZoneFree.
 * Each record is a heap block of its own (calloc); the list belongs to the caller
 * from the moment KOVAAppleZoneGet stores it, and the library keeps no reference. */
typedef struct KOVAAppleZone {
    uint32_t flags;                       /* KOVA_APPLE_ZONE_* marks; every other bit is 0 */
    char name[KOVA_APPLE_ZONE_NAME_SIZE]; /* NUL-terminated; longer names are cut to 35 bytes */
    struct KOVAAppleZone *next;           /* NULL on the last record */
} KOVAAppleZone;

/* ---- Quick disconnect ("disconnect time" in /etc/afp.conf) ---- */

/* Stores 1 in *quick when quick disconnect is on (disconnect time 0, no leading
 * number, or no key), 0 when it is off. *quick is written only on success.
 * NULL quick: -1, last error 0x0D00.
 *
 * Reads the key "disconnect time" of /etc/afp.conf (KORECFileGetKeyValue); the
 * value's leading decimal number (strtol) decides: 0 or none means on. A stored
 * 1 reads as off, since the value is a time.
 * Messages, each of a failure (-1, *quick untouched):
 *   quick NULL: last error 0x0D00 (afputil_disconnect_quick_get, 14), then
 *     "%s:%d bad parameters" (afputil_disconnect_quick_get, 15); the file is not read.
 *   the read fails: "%s:%d cannot get disconnect time value" (afputil_disconnect_quick_get, 20). */
KOVAAFP_API int KOVAAFPDisconnectQuickGet(int *quick) KOVAAFP_NOEXCEPT;

/* quick == 1 stores disconnect time 0, any other value (none is refused) stores 48.
 *
 * Writes the key's line of /etc/afp.conf as "disconnect time= 0" or
 * "disconnect time= 48" (KORECFileSetKeyValue with the format "%s= %s\n"),
 * without reading the old value. No last error of its own.
 * Message, of its one failure (-1):
 *   the write fails: "%s:%d Failed to set afp disconnect quick."
 *     (afputil_disconnect_quick_set, 19). */
KOVAAFP_API int KOVAAFPDisconnectQuickSet(int quick) KOVAAFP_NOEXCEPT;

/* ---- AppleTalk zone list (/usr/kova/etc/atalkd.conf, read only) ---- */

/* Lists the zones that atalkd.conf gives to every reported interface, or to
 * interfaceName alone. On success *list receives the first record, or NULL when
 * no zone was found; on failure, and when atalkd.conf does not exist (result 0),
 * *list is not written: preset it to NULL. The caller owns the list and releases
 * it with KOVAAppleZoneFree.
 *
 * The interfaces are those the platform reports (KORENetGetInterfaceInfo); a
 * line whose first word is another name, or not interfaceName when that is
 * given (exact comparison), adds nothing, and an empty interfaceName matches no
 * line. After the interface name, each "-zone" option (letter case ignored)
 * names a zone: the word behind it, an opening double quote dropped and the
 * text cut at its last double quote. A word that begins with '-' is no zone.
 * Each zone is listed once, where the file first names it, in file order.
 * Marks: the first record carries KOVA_APPLE_ZONE_FIRST; the record whose name
 * equals the AFP server's zone (KOVAAppleGetZoneValue, byte for byte) carries
 * KOVA_APPLE_ZONE_CURRENT, and when none does, the first record carries it.
 * The server's zone and the file are read under the core library's file lock
 * (taken with 0x1005, 5; released with 0x1000), which is released before the
 * file is closed; the interfaces are listed before the lock is taken. A read
 * error within the file ends the list as the end of the file does (result 0).
 * Messages and last errors, each of a failure (-1, nothing stored through list,
 * nothing left allocated) except the last:
 *   list NULL: "%s (%d) bad parameter." (afputil_zone_get, 36); nothing else happens.
 *   a string hash or the interface array cannot be allocated: last error 0x0200
 *     (afputil_zone_get, 41, 46 or 51), no message.
 *   no interface reported, or the listing fails: "%s(%d): %s"
 *     (KOVAAppleZoneGet, 56, "No interface." or "Get interface info fail.").
 *   the lock is not taken: "%s (%d) Failed to lock file." (afputil_zone_get, 66).
 *   the server's zone cannot be read: "%s (%d) Failed to current zone." (afputil_zone_get, 72).
 *   atalkd.conf cannot be opened for another reason than its absence:
 *     "%s:%d Failed to open %s.(%m)" (afputil_zone_get, 81, "/usr/kova/etc/atalkd.conf").
 *   a record cannot be allocated: "%s (%d) Failed to malloc." (afputil_zone_get, 130);
 *     the records built so far are freed.
 *   the lock is not released: "%s (%d) Failed to unlock file." (afputil_zone_get, 158);
 *     the result stays as it was. */
KOVAAFP_API int KOVAAppleZoneGet(const char *interfaceName, KOVAAppleZone **list) KOVAAFP_NOEXCEPT;

/* Releases a whole list; NULL does nothing.
 * Pass the first record of a list that KOVAAppleZoneGet stored; every record
 * goes back to free(3), so the list must not be freed record by record too. */
KOVAAFP_API void KOVAAppleZoneFree(KOVAAppleZone *list) KOVAAFP_NOEXCEPT;

/* ---- The AFP server's zone (server line of /usr/kova/etc/afpd.conf) ---- */

/* Copies the zone of the server name into buffer (the empty text when there is
 * none or it does not fit in size bytes).
 *
 * The server line is the line of afpd.conf that holds "-nouservol"
 * (KORECFileGetLine); its first word, leading blanks and tabs skipped, is the
 * server name, and the zone is what follows its first "AFPServer@". A zone of
 * size bytes or more is returned as the empty text, not cut.
 * Messages, each of a failure (-1, buffer untouched, no last error):
 *   buffer NULL, or size 0 or negative: "%s(%d): invalid parameter(s)" (KOVAAppleGetZoneValue, 23).
 *   the line cannot be read, or holds no word: no message (the zone list logs its own). */
KOVAAFP_API int KOVAAppleGetZoneValue(char *buffer, int size) KOVAAFP_NOEXCEPT;

/* Rewrites the server name as <short host name>:AFPServer@<zone>, or the short
 * host name alone for the empty zone; the rest of the line is kept.
 *
 * The short host name is gethostname(2) up to its first '.'. The old server
 * name (the first word, leading blanks and tabs skipped) is dropped, and the
 * rest of the line goes into the new line byte for byte, its newline included.
 * The line is written (KORECFileSetLine) also when it does not change; nothing
 * is written on any failure before that. No lock is taken: KOREAppleSetZone
 * calls this under its own. zone NULL, or holding a blank, tab, carriage return
 * or newline (it would split the server name or the line), is refused.
 * Messages, each of a failure (-1, no last error):
 *   zone refused: "%s(%d): invalid parameter" (KOVAAppleSetZoneValue, 24).
 *   the line cannot be read: "%s(%d): fail to get a line from afpd.conf"
 *     (KOVAAppleSetZoneValue, 34).
 *   the line holds no blank, tab or newline after the server name:
 *     "%s(%d): fail to get a line from afpd.conf(2)" (KOVAAppleSetZoneValue, 47).
 *   the host name cannot be read: "%s(%d): fail to get host name(%s)"
 *     (KOVAAppleSetZoneValue, 53, strerror(errno)).
 *   the new line would not fit in 2047 characters: "%s(%d): server line too long"
 *     (KOVAAppleSetZoneValue, 61); the line is not cut.
 *   the write fails: "%s(%d): fail to set a line in afpd.conf" (KOVAAppleSetZoneValue, 68). */
KOVAAFP_API int KOVAAppleSetZoneValue(const char *zone) KOVAAFP_NOEXCEPT;

/* KOVAAppleSetZoneValue(""). Its result and messages are that function's. */
KOVAAFP_API int KOVAAppleClearZoneValue(void) KOVAAFP_NOEXCEPT;

/* ---- AppleTalk switch ---- */

/* Under a file lock: ends afpd, writes the zone, and either starts afpd again
 * (AppleTalk value unchanged) or stores the new "AppleTalk" value in
 * /etc/kovainfo.conf, ends atalkd and runs /usr/kova/etc/rc.atalk.
 *
 * appleTalk is the new value of the key "AppleTalk", compared with the stored
 * one exactly (strcmp) and stored as AppleTalk="<value>"; zone is written
 * through KOVAAppleSetZoneValue ("" for none). In order: the lock (0x1806, 5),
 * the stored value (KORECFileGetKeyValue), KORECKill("afpd"), the zone; then
 * either KORECExec("/usr/kova/sbin/afpd") or KORECFileSetKeyValue,
 * KORECKill("atalkd") and KORECExec("/usr/kova/etc/rc.atalk"), which brings the
 * daemons up again for the new value; last the release (0x1800).
 * The function writes no system-log message; the zone writer logs its own.
 * Nothing is undone after a failure: afpd stays ended once it was, and the
 * server line and the stored value stay written once they were.
 * Last errors, each of a failure (-1):
 *   appleTalk or zone NULL, appleTalk holding a double quote, carriage return
 *     or newline, or zone one that KOVAAppleSetZoneValue refuses: last error
 *     0x0D00 (afputil_set_zone, 24); no lock is taken, nothing is touched.
 *   the lock is not taken: last error 0x0400 (afputil_set_zone, 29).
 *   the key "AppleTalk" is missing or cannot be read, a process cannot be ended,
 *     the zone or the value cannot be written, or a program run gives a
 *     negative result: no last error of its own; the lock is released.
 *   the lock is not released: last error 0x0500 (afputil_set_zone, 65), also
 *     after everything else succeeded. */
KOVAAFP_API int KOREAppleSetZone(const char *appleTalk, const char *zone) KOVAAFP_NOEXCEPT;

/* 1 when the service unit "atalk" is active, otherwise 0.
 * Asks the service manager (KOVACSystemdActiveStatusGet); only an answer of
 * exactly 1 counts, so a failed query gives 0. No message, no last error. */
KOVAAFP_API int KOVAAppleTestAppleRunning(void) KOVAAFP_NOEXCEPT;

/* ---- Time Machine share over AFP ---- */

/* 1: the Time Machine share was written into buffer (cut to size - 1 bytes);
 * 0: none (Time Machine over AFP off, or no share); -1: failure. buffer is
 * untouched unless the result is 1.
 *
 * The share is entry 0 of the share list of the platform's Time Machine
 * settings (KOVASDTimeMachineInit, KOVASDTimeMachineGet, then always
 * KOVASDTimeMachineFree).
 * Messages, each with the source file afputil_time_machine_get first:
 *   buffer NULL or size below 1: -1, last error 0x0D00 (line 24), then
 *     "%s:%d bad parameters" (line 25); no platform call is made.
 *   the settings cannot be initialised: -1, "%s:%d %s init time machine config error"
 *     (line 36, "KOVAAFPTimeMachineGet").
 *   the settings cannot be read: -1, "%s:%d %s get time machine config failed."
 *     (line 42, "KOVAAFPTimeMachineGet").
 *   Time Machine over AFP is on with an empty share list: 0, at priority 7
 *     (LOG_DEBUG) "%s:%d No time machine share has been found" (line 54). */
KOVAAFP_API int KOVAAFPTimeMachineGet(char *buffer, int size) KOVAAFP_NOEXCEPT;

/* Makes newShare the Time Machine share and switches Time Machine over AFP on,
 * if oldShare is NULL or names the current share (letter case ignored).
 *
 * The current share is read with KOVAAFPTimeMachineGet into 492 bytes; with
 * none, only an empty oldShare matches. When oldShare does not match, the
 * result is 0 and nothing is stored. The stored settings are a fresh record
 * (AFP on, newShare the one share), not the old ones changed.
 * Messages, each of a failure (-1), with the source file afputil_time_machine_set first:
 *   newShare NULL: last error 0x0D00 (line 19), then "%s:%d bad parameters" (line 20).
 *   the current share cannot be read: "%s:%d Failed to get time machine share, errno=0x[%X]"
 *     (line 27, KORECErrGet()), after KOVAAFPTimeMachineGet's own message.
 *   "%s:%d Init time machine config failed." (line 39),
 *   "%s:%d Enable AFP time machine failed." (line 45),
 *   "%s:%d Failed to append %s to share list." (line 51, newShare),
 *   "%s:%d Set time machine config failed." (line 56): the platform step named failed. */
KOVAAFP_API int KOVAAFPTimeMachineSet(const char *oldShare, const char *newShare) KOVAAFP_NOEXCEPT;

/* Switches Time Machine over AFP off if share is the current share (letter case ignored).
 *
 * 0 also when there is no current share or another share is current; then
 * nothing is stored. The stored settings are a fresh record with AFP off.
 * Messages, each of a failure (-1), with the source file afputil_time_machine_del first:
 *   share NULL: last error 0x0D00 (line 19), then "%s:%d bad parameters" (line 20).
 *   the current share cannot be read: "%s:%d Failed to get time machine share, errno=0x[%X]"
 *     (line 27, KORECErrGet()), after KOVAAFPTimeMachineGet's own message.
 *   "%s:%d Failed to init time machine config object." (line 39),
 *   "%s:%d Failed to disable AFP time machine" (line 45),
 *   "%s:%d Failed to cleanup time machine share" (line 51): the platform step named failed. */
KOVAAFP_API int KOVAAFPTimeMachineDel(const char *share) KOVAAFP_NOEXCEPT;

/* ---- Settings pages ---- */

/* Applies the AFP page's Time Machine share: nothing when apply is 0 or share is
 * NULL, or when share equals the current share byte for byte.
 *
 * Otherwise KOVAAFPTimeMachineSet(NULL, share): a share that differs from the
 * current one only in letter case is stored again in its own letter case. No
 * last error of its own.
 * Messages, each of a failure (-1), with the source file afputil_ui_set_afp first:
 *   the current share cannot be read: at priority 7 (LOG_DEBUG)
 *     "%s:%d [%X] Failed to KORECFileGetKeyValue 'time_machine_share'" (line 31, KORECErrGet()).
 *   storing fails: "%s:%d Failed to KOVAAFPTimeMachineSet 'time_machine_share', errno=0x%X"
 *     (line 36, KORECErrGet()).
 * The messages of KOVAAFPTimeMachineGet and KOVAAFPTimeMachineSet for the same
 * failure come first. */
KOVAAFP_API int KOVAUISetAFP(int apply, const char *share) KOVAAFP_NOEXCEPT;

/* Switches the "bonjour" unit on (enable 1) or off (enable 0); any other enable
 * is refused. Stores 1 in *changed (when not NULL) after a switch, with an
 * event-log entry.
 *
 * The current state is the unit's enable status (KOVACSystemdEnableStatusGet;
 * exactly 1 is on, anything else, a failed query included, off). When it is
 * the one asked for, the result is 0 and nothing else happens. On is
 * KOVACSystemdEnable then KOVACSystemdStart; off is KOVACSystemdStop then
 * KOVACSystemdDisable. After a switch the event log gets KOVALogSet1(2, 1,
 * KOVAAFP_BONJOUR_EVENT_ON or KOVAAFP_BONJOUR_EVENT_OFF, "Bonjour Printer Broadcast", "",
 * "", ""), whose result is not looked at. *changed is never written otherwise:
 * preset it. A failed step is not undone. No last error.
 * Messages, each of a failure (-1, no event, *changed untouched), with the
 * source file afputil_ui_set_bonjour_support first:
 *   enable neither 0 nor 1: "%s:%d Invalid Bonjour request %d." (line 15, enable);
 *     the unit is not touched.
 *   "%s:%d Failed to enable Bonjour Service." (line 21),
 *   "%s:%d Failed to start Bonjour Service." (line 25),
 *   "%s:%d Failed to stop Bonjour Service." (line 30),
 *   "%s:%d Failed to disable Bonjour Service." (line 34): that step failed. */
KOVAAFP_API int KOVAUISetBonjourSupport(int enable, int *changed) KOVAAFP_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* KOVAAFP_H */
