/* Extensions of the development stand-in of libkovacore.so.7.
 *
 * The other stand-ins and the tests use these; libkovaafp never does, so it
 * links and runs against the real platform too.
 *
 * How the stand-in behaves where the platform's contract leaves it open
 * ----------------------------------------------------------------------
 * Every entry is thread-safe (a hash or a list is used by one thread at a
 * time, like any object the caller owns) and no C++ exception leaves it; an
 * allocation failure is -1 (or NULL) with the last error
 * KORECDEV_ERR_NO_MEMORY. Every
 * absolute path is mapped through KORECDevResolvePath. Texts are C strings, so
 * a NUL byte can only end them. Each failure records the last error of the
 * calling thread: one of the codes below, the failing entry's name as the
 * file, and line 0. A successful call leaves the last error as it was.
 *
 * Files (KORECFile*, KORECFileWriteAtomic)
 * - Lines end with "\n"; a "\r" right before it belongs to the line end too
 *   ("\r\n"). The last line may lack its end.
 * - A read is one open, one fstat, one read and one close, with no lock:
 *   writers replace the file by rename, so a reader sees the old file or the
 *   new one, never a mix.
 * - A write locks the file (flock, exclusive; re-checked after locking that the
 *   path still names the file it opened, retried if not), reads it once,
 *   writes the new text into a temporary file ".<name>.XXXXXX" in the same
 *   folder with the original's owner and mode, fsyncs it, renames it over the
 *   original and fsyncs the folder. A missing file (where a writer creates
 *   one) is made the same way, mode 0644, put in place with link() so that it
 *   never replaces a file that appeared meanwhile. Any failure before the
 *   rename leaves the original untouched and removes the temporary file; a
 *   failure of the folder's fsync is reported (-1, KORECDEV_ERR_WRITE) although
 *   the new text is then already in place, since it may not survive a crash;
 *   nothing else can fail after the rename. A writer killed before the rename
 *   leaves its temporary file: the next write of the same file removes every
 *   ".<name>." + six letters or digits beside it while it holds the file's
 *   flock (every writer of an existing file holds it, so none is a live one's).
 * - Writers refuse a path that is a symbolic link or not a regular file (-1,
 *   KORECDEV_ERR_PATH_REFUSED): the temporary file must lie in the file's own
 *   folder, and a link would move the edit elsewhere.
 * - The trailing int of the Get functions and of KORECFileSetLine is reserved
 *   and must be 0 (anything else is -1, KORECDEV_ERR_INVALID_ARGUMENT).
 *
 * Key/value files (KORECFileGetKeyValue, KORECFileSetKeyValue)
 * - A key line is `key=value`; blanks and tabs around the key and the value
 *   are passed over, and a value between double quotes is read without them.
 *   Lines without '=', lines whose first non-blank character is '#' or ';',
 *   and `[section]` lines (first non-blank character '[') are never key lines.
 *   Keys compare exactly; the first line of a key counts.
 * - Get: 1 with the value in the buffer; 0 when the key or the file is missing
 *   (the buffer is untouched); -1 when the file cannot be read
 *   (KORECDEV_ERR_READ) or the value does not fit into size-1 bytes
 *   (KORECDEV_ERR_DOES_NOT_FIT, the buffer is then the empty text).
 * - Set: 0 when stored. The key's first line becomes the format filled with
 *   the key, then the value; a missing key's line is appended (after a newline
 *   if the file does not end with one); a missing file is created. The line
 *   keeps its own line end; the format's trailing "\n" or "\r\n" only ends an
 *   appended line (an appended line without one gets "\n"). Every other byte
 *   is kept.
 * - Get and Set refuse (-1, KORECDEV_ERR_INVALID_ARGUMENT) a key that is
 *   empty, holds '=', "\n" or "\r", begins or ends with a blank or tab, or
 *   begins with '#', ';' or '[' (no such key could ever be read back, and
 *   every Set would add another line). Set also refuses a value with "\n" or
 *   "\r", and a format that does not hold exactly two "%s", holds any other
 *   '%' than "%%", or a line end other than one trailing "\n" or "\r\n". The
 *   format is filled here, never handed to printf.
 *
 * Line files (KORECFileGetLine, KORECFileSetLine)
 * - The line is the first one whose text (without its line end) holds the
 *   pattern. A pattern that is empty or holds "\n" or "\r" is refused.
 * - Get: 1 with the line and its line end in the buffer; 0 with the empty text
 *   when no line holds the pattern; -1 with the empty text when the file cannot
 *   be read (KORECDEV_ERR_NOT_FOUND when missing, KORECDEV_ERR_READ otherwise)
 *   or the line does not fit whole into size-1 bytes, or holds a NUL byte
 *   (KORECDEV_ERR_DOES_NOT_FIT): a cut line written back would lose its tail.
 * - Set: 0 when the line is replaced by the new text; the line keeps its line
 *   end ("\r\n", "\n", or none for an unterminated last line) whether or not
 *   the new text ends with "\n" or "\r\n". The new text may hold "\n" or "\r"
 *   only as that one trailing line end. -1 with KORECDEV_ERR_NOT_FOUND when the
 *   file is missing or no line holds the pattern.
 *
 * Locks (KORECFileLock, KORECFileUnlock)
 * - Lock value: bits 8-15 the resource, bits 0-7 the mode: 0x01 shared, 0x02
 *   exclusive (exactly one of the two), 0x04 wait up to timeout seconds (else
 *   one try). The release value of a resource is resource << 8.
 * - The lock is an flock on /run/lock/kova/<resource, two lower-case hex
 *   digits>.lock (the folder is made, 0755), on a descriptor of the calling
 *   thread's own (close-on-exec, so programs started meanwhile do not inherit
 *   it); threads and processes exclude each other alike. A thread that ends
 *   releases what it holds. A waiter blocks in flock (on a thread of its own,
 *   so the timeout holds) and gets the lock as soon as the holder lets go.
 * - 0 when taken; -1 with KORECDEV_ERR_LOCK_TIMEOUT when not taken in time;
 *   -1 with KORECDEV_ERR_LOCK_MISUSE for a bad value or a negative timeout, a
 *   resource the thread holds already, or the release of one it does not hold;
 *   -1 with KORECDEV_ERR_WRITE when the lock file cannot be made.
 *
 * Processes (KORECExec, KORECKill)
 * - Exec: the path must be absolute; the arguments up to the first NULL are
 *   passed, no shell, the environment is inherited. The exit status (0-255);
 *   -1 with KORECDEV_ERR_EXEC when the program cannot be started or waited
 *   for; -(128 + signal) with KORECDEV_ERR_EXEC_SIGNAL when it ran and died
 *   of a signal.
 * - Kill: ends every process whose name is exactly the given one (SIGTERM,
 *   up to 3 s to end, then SIGKILL) and returns how many ended (0 when none
 *   ran). Under a sandbox root it looks only at <root>/run/<name>.pid and ends
 *   that process if its /proc/<pid>/comm is the name; the pid file of an ended
 *   or stale process is removed. Without a root it scans /proc, never ending
 *   itself; a name longer than the 15 characters the kernel keeps must also be
 *   the base name of the process's executable or of its argv[0]. Processes
 *   are signalled through pidfds, so a pid reused meanwhile is never hit; on a
 *   kernel without pidfds (before 5.3) by pid, the name checked again right
 *   before each signal. -1
 *   with KORECDEV_ERR_INVALID_ARGUMENT for an empty name, one with '/', or
 *   flags other than 0; -1 with KORECDEV_ERR_KILL when a signal cannot be sent
 *   or a process outlives SIGKILL.
 * - KORECDevProcessRuns: whether Kill would find a process of that name now,
 *   by the same rule, without signalling anything or removing a stale pid file.
 *
 * String hashes (KORECSzHash*)
 * - Open addressing with linear probing over a power-of-two table of 8-byte
 *   slots (the key's 32-bit hash and a reference to its entry), at most 7/10
 *   full, that lies in the same block as the handle. Entries live in an arena
 *   of chunks owned by the hash: [value pointer] 32-bit length, the key's text
 *   and its NUL; the pointer is there only when the value is no copy of the
 *   key, so a key stored with an equal value keeps one copy for both. Chunks
 *   double from 1 KiB up to 2 MiB; a longer text gets a chunk of its own.
 * - A reference has 13 bits for the chunk: a hash holds at most 8192 chunks,
 *   some 16 GiB of texts (each text longer than 2 MiB takes a chunk). Beyond
 *   that SetValue fails with no memory.
 * - Alloc(size) makes room for size entries without growing; a negative size
 *   is NULL with KORECDEV_ERR_INVALID_ARGUMENT.
 * - SetValue: 0, or -1 (invalid argument, or no memory: the hash is then
 *   unchanged and still valid). A key of 2^31 bytes or more is refused as an
 *   invalid argument. A present key gets the new value; a growing hash moves
 *   to a new block and *hash is replaced.
 * - GetValue: the stored value, NULL when absent (or hash/key NULL). Every
 *   value pointer handed out stays valid until Free, also after its key got a
 *   new value. Free(NULL) does nothing.
 *
 * String lists (KORECSzList*)
 * - KORECSzListGet: the entry, NULL for a NULL list or an index out of range.
 *
 * UTF-8 comparison (KORECUnicodeUTF8StrCaseCmp)
 * - Full Unicode case folding (ICU, U_FOLD_CASE_DEFAULT): "Ä" equals "ä",
 *   "Straße" equals "STRASSE". <0, 0 or >0.
 * - When either text is not valid UTF-8 the bytes are compared (0 only for
 *   identical texts). NULL sorts before every text; two NULLs are equal.
 */
#ifndef KOVACORE_DEV_H
#define KOVACORE_DEV_H

#include <stddef.h>

#include "kovacore.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Last-error codes of the stand-in's own failures. The first two are the ones
 * the library records for the same causes. */
enum {
    KORECDEV_ERR_NO_MEMORY = 0x0200,
    KORECDEV_ERR_INVALID_ARGUMENT = 0x0D00,
    KORECDEV_ERR_READ = 0x0E01,         /* a file cannot be read */
    KORECDEV_ERR_WRITE = 0x0E02,        /* a file cannot be written or replaced */
    KORECDEV_ERR_NOT_FOUND = 0x0E03,    /* missing file, or no line to replace */
    KORECDEV_ERR_DOES_NOT_FIT = 0x0E04, /* the result does not fit the buffer */
    KORECDEV_ERR_LOCK_TIMEOUT = 0x0E05,
    KORECDEV_ERR_LOCK_MISUSE = 0x0E06,
    KORECDEV_ERR_EXEC = 0x0E07,
    KORECDEV_ERR_KILL = 0x0E08,
    KORECDEV_ERR_PATH_REFUSED = 0x0E09, /* a writer's path is a link or no regular file */
    KORECDEV_ERR_SANDBOX_ROOT = 0x0E0A, /* KOVA_ROOT is not absolute or names no folder */
    KORECDEV_ERR_EXEC_SIGNAL = 0x0E0B   /* a program that ran was ended by a signal */
};

/* Maps a fixed absolute path under the sandbox root: KOVA_ROOT (read with
 * secure_getenv, so ignored in set-uid processes) + path, or path itself when
 * KOVA_ROOT is unset or empty. 0, or -1 with the last error recorded (file
 * "KORECDevResolvePath") and errno set: KORECDEV_ERR_SANDBOX_ROOT when
 * KOVA_ROOT is not absolute (EINVAL) or names no existing folder (stat's
 * errno, or ENOTDIR); KORECDEV_ERR_INVALID_ARGUMENT when out is too small
 * (ENAMETOOLONG). Every stand-in entry passes this failure on as it is, before
 * it creates anything. */
int KORECDevResolvePath(const char *path, char *out, size_t size);

/* Replaces the whole file atomically and durably (temporary file in the same
 * folder, fsync, rename, folder fsync), keeping the mode and owner of an
 * existing file; a missing file is created with mode 0644. Refuses a symbolic
 * link. The path is mapped through KORECDevResolvePath. 0 or -1 with the last
 * error set. */
int KORECFileWriteAtomic(const char *path, const char *data, size_t length);

/* Read only: 1 when a process that KORECKill(name, 0) would end runs now, 0 when
 * none does, -1 (the codes Kill records) for a name Kill refuses or an
 * unreadable pid file. Nothing is signalled and no pid file is removed. */
int KORECDevProcessRuns(const char *name);

/* String lists: what KORECSzListGet reads. */
KORECSzList *KORECSzListAlloc(void);
int KORECSzListAdd(KORECSzList **list,
                   const char *text);          /* appends a copy; 0 or -1; may replace *list */
int KORECSzListCount(const KORECSzList *list); /* 0 for NULL */
void KORECSzListFree(KORECSzList *list);       /* NULL does nothing */

/* The rest of the calling thread's last error. */
const char *KORECErrGetFile(void);
int KORECErrGetLine(void);

/* Test seam: the calling thread's next file write fails at this step with
 * errno set to error, as if the system call had failed; used up by that one
 * failure. KORECDEV_FAULT_NONE disarms. */
typedef enum {
    KORECDEV_FAULT_NONE = 0,
    KORECDEV_FAULT_READ,        /* reading the current file (readers too) */
    KORECDEV_FAULT_CREATE_TEMP, /* creating the temporary file */
    KORECDEV_FAULT_WRITE,       /* writing the temporary file */
    KORECDEV_FAULT_FSYNC,       /* fsync of the temporary file */
    KORECDEV_FAULT_RENAME,      /* rename over the original (link for a new file) */
    KORECDEV_FAULT_FOLDER_SYNC  /* fsync of the folder, after the rename */
} KORECDevFaultStep;
void KORECDevInjectFault(KORECDevFaultStep step, int error);

#ifdef __cplusplus
}
#endif

#endif /* KOVACORE_DEV_H */
