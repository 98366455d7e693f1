/* Event log (libkovasdk.so.7). */
#ifndef KOVASDK_H
#define KOVASDK_H

#ifdef __cplusplus
extern "C" {
#endif

int KOVALogSet1(int a, int b, unsigned int code, const char *t1, const char *t2, const char *t3,
                const char *t4);

#ifdef __cplusplus
}
#endif

#endif /* KOVASDK_H */
