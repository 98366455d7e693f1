/*
 * SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
 * SPDX-License-Identifier: LGPL-2.1-or-later
 */

/* Core utility library (libkovacore.so.7): files, locks, processes, last error,
 * string hashes and lists, UTF-8 comparison.
 *
 * What a caller relies on. Texts are NUL-terminated. Failure is -1 (a null
 * handle for a hash allocation) unless a function says otherwise, and records
 * the calling thread's last error (KORECErrGet). The trailing int of the Get
 * functions and of KORECFileSetLine is reserved: pass 0. */
#ifndef KOVACORE_H
#define KOVACORE_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KORECSzHash KORECSzHash;
typedef struct KORECSzList KORECSzList;

/* Durable writes: KORECFileSetKeyValue and KORECFileSetLine replace the file
 * whole. The new text goes into a temporary file in the file's own folder,
 * which is fsynced and then renamed over the file (a missing file is put in
 * place the same way), and the folder is fsynced after the rename. So a
 * reader, another program or the library itself, sees the old file or the new
 * one and never a mix; once Set returns 0 the change survives a crash or power
 * loss; a Set that fails before the rename leaves the file as it was. The
 * library relies on this and never syncs or renames a file itself
 * (tests/devplatform/durable_write traces the stand-ins' system calls for it). */

/* Key/value files: a key's line is key=value.
 * Get: above 0 with the key's value in value (at most size - 1 bytes and the
 * NUL); 0 when the key (or the file) is missing, nothing written; -1 on failure.
 * Set: the key's line becomes format (exactly two %s: the key, then the value),
 * appended when the key is missing; 0, or -1 on failure. A durable write. */
int KORECFileGetKeyValue(const char *path, const char *key, char *value, int size, int flags);
int KORECFileSetKeyValue(const char *path, const char *key, const char *value, const char *format);

/* Line files: the line is the first one that holds pattern.
 * Get: the line, with its line end, in line; -1 on failure, also when the line
 * does not fit whole into size - 1 bytes (a cut line written back would lose
 * its tail). Set: that line is replaced by line, keeping its own line end; -1
 * when the file is missing, no line holds the pattern, or the write fails. A
 * durable write. */
int KORECFileGetLine(const char *path, const char *pattern, char *line, int size, int flags);
int KORECFileSetLine(const char *path, const char *pattern, const char *line, int flags);

/* Advisory locks shared by every program of the system, threads included.
 * lock: bits 8-15 the resource, bits 0-7 the mode: 0x01 shared or 0x02
 * exclusive, plus 0x04 to wait (else one try). timeout: the wait, in seconds.
 * 0 when taken; -1 when not taken (in time). release: the resource shifted
 * left by 8 (0x1806 is released as 0x1800); -1 when it is not held. */
int KORECFileLock(int lock, int timeout);
int KORECFileUnlock(int release);

/* Exec: runs path (absolute) with the arguments up to the first NULL, no
 * shell, and waits for it: its exit status, negative when it cannot be run or
 * dies of a signal. Kill: ends the processes of that name (flags 0); -1 on
 * failure, 0 or more (how many ended) otherwise. */
int KORECExec(const char *path, const char *arg1, const char *arg2, const char *arg3,
              const char *arg4);
int KORECKill(const char *name, int flags);

/* The calling thread's last error: code, source file name and line. Set's
 * result carries nothing; Get gives the code (0 when none was recorded). */
int KORECErrSetEx(int code, const char *file, int line);
int KORECErrGet(void);

/* String hashes. Alloc: an empty hash with room for size entries; null when
 * out of memory. SetValue stores the pair with its own copy of key (the caller
 * may reuse its text at once); it may move the hash to a new block and then
 * replaces *hash, so only the handle the last SetValue left is valid; 0, or
 * -1 with the hash unchanged and still valid. GetValue: the value, null when
 * the key is absent. Free: frees the hash (null does nothing). */
KORECSzHash *KORECSzHashAlloc(int size);
int KORECSzHashSetValue(KORECSzHash **hash, const char *key, const char *value);
const char *KORECSzHashGetValue(const KORECSzHash *hash, const char *key);
void KORECSzHashFree(KORECSzHash *hash);

/* The list's entry at index; null for a null list or an index out of range.
 * The text belongs to the list. */
const char *KORECSzListGet(const KORECSzList *list, int index);

/* Compares two UTF-8 texts with Unicode case folding: 0 when equal without
 * regard to letter case, else below or above 0. */
int KORECUnicodeUTF8StrCaseCmp(const char *a, const char *b);

#ifdef __cplusplus
}
#endif

#endif /* KOVACORE_H */
