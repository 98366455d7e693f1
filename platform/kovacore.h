/* Core utility library (libkovacore.so.7): files, locks, processes, last error,
 * string hashes and lists, UTF-8 comparison. */
#ifndef KOVACORE_H
#define KOVACORE_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KORECSzHash KORECSzHash;
typedef struct KORECSzList KORECSzList;

int KORECFileGetKeyValue(const char *path, const char *key, char *value, int size, int flags);
int KORECFileSetKeyValue(const char *path, const char *key, const char *value, const char *format);
int KORECFileGetLine(const char *path, const char *pattern, char *line, int size, int flags);
int KORECFileSetLine(const char *path, const char *pattern, const char *line, int flags);

int KORECFileLock(int lock, int timeout);
int KORECFileUnlock(int release);

int KORECExec(const char *path, const char *arg1, const char *arg2, const char *arg3,
              const char *arg4);
int KORECKill(const char *name, int flags);

int KORECErrSetEx(int code, const char *file, int line);
int KORECErrGet(void);

KORECSzHash *KORECSzHashAlloc(int size);
int KORECSzHashSetValue(KORECSzHash **hash, const char *key, const char *value);
const char *KORECSzHashGetValue(const KORECSzHash *hash, const char *key);
void KORECSzHashFree(KORECSzHash *hash);

const char *KORECSzListGet(const KORECSzList *list, int index);

int KORECUnicodeUTF8StrCaseCmp(const char *a, const char *b);

#ifdef __cplusplus
}
#endif

#endif /* KOVACORE_H */
