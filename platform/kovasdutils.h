/* Time Machine configuration (libkovasdutils.so.7). */
#ifndef KOVASDUTILS_H
#define KOVASDUTILS_H

#include <stdint.h>

#include "kovacore.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TimeMachineConfig {
    uint32_t flags;         /* bit 0: Time Machine over AFP on */
    KORECSzList *shareList; /* entry 0 is the Time Machine share */
    uint32_t reserved;      /* the platform's own */
} TimeMachineConfig;

int KOVASDTimeMachineInit(TimeMachineConfig *config);
int KOVASDTimeMachineGet(TimeMachineConfig *config);
int KOVASDTimeMachineEnableAFP(TimeMachineConfig *config, int enable);
int KOVASDTimeMachineAppendShare(TimeMachineConfig *config, const char *share);
int KOVASDTimeMachineSet(TimeMachineConfig config);
int KOVASDTimeMachineFree(TimeMachineConfig *config);

#ifdef __cplusplus
}
#endif

#endif /* KOVASDUTILS_H */
