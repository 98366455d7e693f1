/* Extensions of the development stand-in of libkovacore.so.7.
 *
 * The other stand-ins and the tests use these; libkovaafp never does, so it
 * links and runs against the real platform too. */
#ifndef KOVACORE_DEV_H
#define KOVACORE_DEV_H

#include <stddef.h>

#include "kovacore.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Maps a fixed absolute path under the sandbox root: KOVA_ROOT (read with
 * secure_getenv, so ignored in set-uid processes) + path, or path itself when
 * KOVA_ROOT is unset or empty. 0, or -1 when out is too small. */
int KORECDevResolvePath(const char *path, char *out, size_t size);

/* Replaces the whole file atomically and durably (temporary file in the same
 * folder, fsync, rename, folder fsync), keeping the mode and owner of an
 * existing file. The path is mapped through KORECDevResolvePath. 0 or -1 with
 * the last error set. */
int KORECFileWriteAtomic(const char *path, const char *data, size_t length);

/* String lists: what KORECSzListGet reads. */
KORECSzList *KORECSzListAlloc(void);
int KORECSzListAdd(KORECSzList **list, const char *text); /* appends a copy; 0 or -1 */
int KORECSzListCount(const KORECSzList *list);
void KORECSzListFree(KORECSzList *list); /* NULL does nothing */

/* The rest of the calling thread's last error. */
const char *KORECErrGetFile(void);
int KORECErrGetLine(void);

#ifdef __cplusplus
}
#endif

#endif /* KOVACORE_DEV_H */
