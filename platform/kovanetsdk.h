/* Network information (libkovanetsdk.so.7). */
#ifndef KOVANETSDK_H
#define KOVANETSDK_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KORENetInterfaceInfo {
    char name[16];      /* NUL-terminated interface name */
    int index;          /* kernel interface index, 0 when unknown */
    unsigned int flags; /* IFF_* flags, 0 when unknown */
} KORENetInterfaceInfo;

/* Fills at most capacity records; returns how many, 0 when there is no
 * interface, negative on failure. */
int KORENetGetInterfaceInfo(KORENetInterfaceInfo *records, int capacity, int selector);

#ifdef __cplusplus
}
#endif

#endif /* KOVANETSDK_H */
