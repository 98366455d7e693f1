/*
 * SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
 * SPDX-License-Identifier: LGPL-2.1-or-later
 */

/* An installed consumer written in C: it includes <kovaafp.h> from the installed
 * tree, links libkovaafp.so.7 and calls every export against a copy of the
 * bundled sandbox (KOVA_ROOT), checking what each call leaves behind.
 * Exit status 0 when every check holds, 1 otherwise. */
#include <kovaafp.h>

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The record crosses the boundary: its layout is part of the ABI. */
_Static_assert(offsetof(KOVAAppleZone, flags) == 0, "flags leads the zone record");
/* The operand of sizeof is not evaluated, so the null pointer is never followed and no record is
   needed to measure the member. */
_Static_assert(sizeof(((KOVAAppleZone *)0)->name) == 36, "zone names have 36 bytes");
/* The 36 name bytes fit between flags at 0 and this offset. A consumer built against another
   offset would follow bytes that are not the link when it walks the list. */
_Static_assert(offsetof(KOVAAppleZone, next) == 40, "next follows the name");
/* The marks are separate bits that can be added up: a zone that is both first and current carries
   4 + 1 = 5, as in "Marketing:5" below. */
_Static_assert(KOVA_APPLE_ZONE_CURRENT == 1 && KOVA_APPLE_ZONE_FIRST == 4, "zone marks");

/* The sizes and codes a caller takes from the header; their values are part of the interface. */
_Static_assert(KOVA_APPLE_ZONE_NAME_SIZE == 36 && KOVAAFP_SERVER_LINE_SIZE == 2048 &&
                   KOVAAFP_COMPARED_SHARE_SIZE == 492,
               "sizes");
_Static_assert(KOVAAFP_BONJOUR_EVENT_ON == 0x11800508u && KOVAAFP_BONJOUR_EVENT_OFF == 0x11800509u,
               "Bonjour event codes");
/* sizeof counts the terminating null too, so four breaker characters give 5. */
_Static_assert(sizeof KOVA_APPLE_ZONE_BREAKERS == 5, "blank, tab, carriage return, newline");

/* Room for the longest share the library compares. */
enum {
    /* Enumerators are constant expressions in C, unlike const int variables, so the buffers sized
       with them are plain fixed arrays. */
    kShareSize = KOVAAFP_COMPARED_SHARE_SIZE,
    kZoneSize = KOVA_APPLE_ZONE_NAME_SIZE,
    kListTextSize = 512
};

/* Starts at zero and is not reset between groups. main turns it into the exit status once all
   groups have run. */
static int failures;

/* A failed check is counted and the run goes on. As the checks share one sandbox, one failure can
   bring later ones with it. */
static void expectInt(const char *what, int got, int want) {
    if (got != want) {
        printf("FAIL: %s: got %d, expected %d\n", what, got, want);
        failures++;
    }
}

/* Both texts must be terminated strings, since strcmp takes neither a null pointer nor an open
   buffer. */
static void expectText(const char *what, const char *got, const char *want) {
    if (strcmp(got, want) != 0) {
        printf("FAIL: %s: got \"%s\", expected \"%s\"\n", what, got, want);
        failures++;
    }
}

/* The list as "name:flags" items joined by commas, for one comparison per list. */
static void describeZones(const KOVAAppleZone *list, char *text, size_t size) {
    size_t used = 0;
    /* An empty list never enters the loop, so this is what makes its text "" instead of leftover
       bytes. It needs a size of at least 1. */
    text[0] = '\0';
    /* The bound on used keeps text + used inside the buffer and size - used from wrapping around
       as an unsigned value. */
    for (const KOVAAppleZone *zone = list; zone != NULL && used < size; zone = zone->next) {
        int written = snprintf(text + used, size - used, "%s%s:%u", used == 0 ? "" : ",",
                               zone->name, (unsigned)zone->flags);
        if (written < 0) {
            break;
        }
        /* snprintf returns the length it wanted, not what fitted. With size 512, used 500 and an
           item of 20, used becomes 520 and the loop ends with a cut but terminated text. */
        used += (size_t)written;
    }
}

static void checkQuickDisconnect(void) {
    /* -1 is neither answer, so a getter that reports success without writing is caught by the next
       comparison. */
    int quick = -1;
    expectInt("quick disconnect get (sandbox stores 48)", KOVAAFPDisconnectQuickGet(&quick), 0);
    expectInt("quick disconnect is off", quick, 0);
    expectInt("quick disconnect set on", KOVAAFPDisconnectQuickSet(1), 0);
    expectInt("quick disconnect get", KOVAAFPDisconnectQuickGet(&quick), 0);
    expectInt("quick disconnect is on", quick, 1);
    expectInt("quick disconnect set off", KOVAAFPDisconnectQuickSet(0), 0);
    /* The result is not checked here: if the call wrote nothing, quick would still be 1 and the
       next check would fail. */
    KOVAAFPDisconnectQuickGet(&quick);
    expectInt("quick disconnect is off again", quick, 0);
    expectInt("quick disconnect get without a pointer", KOVAAFPDisconnectQuickGet(NULL), -1);
}

static void checkServerZone(void) {
    char zone[kZoneSize];
    expectInt("zone value get", KOVAAppleGetZoneValue(zone, sizeof zone), 0);
    expectText("the sandbox server's zone", zone, "Engineering");
    expectInt("zone value set", KOVAAppleSetZoneValue("Sales"), 0);
    KOVAAppleGetZoneValue(zone, sizeof zone);
    expectText("zone after set", zone, "Sales");
    expectInt("zone value clear", KOVAAppleClearZoneValue(), 0);
    /* The getter has to write an empty string for a cleared zone. Without this filler, a buffer
       left alone could not be told from one that was written. */
    strcpy(zone, "unchanged");
    KOVAAppleGetZoneValue(zone, sizeof zone);
    expectText("zone after clear", zone, "");
    expectInt("zone value get without a buffer", KOVAAppleGetZoneValue(NULL, kZoneSize), -1);
    expectInt("zone value set without a zone", KOVAAppleSetZoneValue(NULL), -1);
}

static void checkZoneList(void) {
    char text[kListTextSize];
    KOVAAppleZone *list = NULL;
    /* Lab is reported but is not first in the list, so the current mark and the first mark land on
       different zones: Lab:1 and Engineering:4. */
    KOVAAppleSetZoneValue("Lab");
    /* eth0 and eth1 are reported; eth2's zones stay out, repeats count once. */
    expectInt("zone list of all interfaces", KOVAAppleZoneGet(NULL, &list), 0);
    describeZones(list, text, sizeof text);
    expectText("zones with marks", text, "Engineering:4,Sales:0,Lab:1,Marketing:0,Support:0");
    /* The caller owns the list and frees it after the text is built, because describeZones reads
       the names straight from the records. */
    KOVAAppleZoneFree(list);

    list = NULL;
    expectInt("zone list of eth1", KOVAAppleZoneGet("eth1", &list), 0);
    describeZones(list, text, sizeof text);
    /* With Lab missing from eth1, the first zone takes the current mark as well: 4 + 1 = 5. */
    expectText("eth1's zones, the server's zone not among them", text,
               "Marketing:5,Sales:0,Support:0");
    KOVAAppleZoneFree(list);

    /* The pointer still holds the address just freed. Clearing it keeps that stale value from
       being taken for a list in the check for eth2. */
    list = NULL;
    expectInt("zone list of an unreported interface", KOVAAppleZoneGet("eth2", &list), 0);
    expectInt("no list for eth2", list == NULL, 1);
    expectInt("zone list without a list pointer", KOVAAppleZoneGet(NULL, NULL), -1);
    /* Freeing no list has to be harmless. There is no result to compare, so a crash is the sign of
       failure. */
    KOVAAppleZoneFree(NULL);
}

static void checkAppleTalkSwitch(void) {
    char zone[kZoneSize];
    /* The same value as stored: only afpd is restarted, atalk stays inactive. */
    expectInt("apply with the stored value", KOREAppleSetZone("yes", "Support"), 0);
    KOVAAppleGetZoneValue(zone, sizeof zone);
    expectText("zone after apply", zone, "Support");
    expectInt("atalk not active yet", KOVAAppleTestAppleRunning(), 0);
    /* A new value: rc.atalk runs and brings atalk up for "yes", down for "no". */
    expectInt("apply AppleTalk off", KOREAppleSetZone("no", ""), 0);
    expectInt("atalk inactive after off", KOVAAppleTestAppleRunning(), 0);
    /* Follows the "no" above on purpose: "yes" is then a change of the stored value, which is what
       brings atalk up. */
    expectInt("apply AppleTalk on", KOREAppleSetZone("yes", "Sales"), 0);
    expectInt("atalk active after on", KOVAAppleTestAppleRunning(), 1);
    KOVAAppleGetZoneValue(zone, sizeof zone);
    expectText("zone after the switch", zone, "Sales");
    /* A null zone is refused, while the empty string in the "no" call above is accepted. */
    expectInt("apply without a zone", KOREAppleSetZone("yes", NULL), -1);
}

static void checkTimeMachine(void) {
    char share[kShareSize];
    memset(share, 0, sizeof share);
    expectInt("time machine get with AFP off", KOVAAFPTimeMachineGet(share, sizeof share), 0);
    /* A null old share sets the new one without comparing. Get answered 0 before this call and
       must answer 1 after it, so the set also has to end the AFP-off state. */
    expectInt("time machine set", KOVAAFPTimeMachineSet(NULL, "TimeMachine"), 0);
    expectInt("time machine get", KOVAAFPTimeMachineGet(share, sizeof share), 1);
    expectText("the time machine share", share, "TimeMachine");
    /* The call returns 0 although nothing is replaced, so success does not tell whether the share
       changed. That is why the share is read back after each set. */
    expectInt("set over another share", KOVAAFPTimeMachineSet("Other", "Projects"), 0);
    KOVAAFPTimeMachineGet(share, sizeof share);
    expectText("share kept when the old one differs", share, "TimeMachine");
    expectInt("set over the current share", KOVAAFPTimeMachineSet("timemachine", "Projects"), 0);
    KOVAAFPTimeMachineGet(share, sizeof share);
    expectText("share replaced, letter case ignored", share, "Projects");
    /* As with the set, a name that does not match is no failure; the stored share just stays. */
    expectInt("del of another share", KOVAAFPTimeMachineDel("Nope"), 0);
    expectInt("share still there", KOVAAFPTimeMachineGet(share, sizeof share), 1);
    expectInt("del of the current share", KOVAAFPTimeMachineDel("PROJECTS"), 0);
    expectInt("no share after del", KOVAAFPTimeMachineGet(share, sizeof share), 0);
    expectInt("time machine set without a share", KOVAAFPTimeMachineSet(NULL, NULL), -1);

    expectInt("AFP page apply", KOVAUISetAFP(1, "Backups"), 0);
    KOVAAFPTimeMachineGet(share, sizeof share);
    expectText("share from the AFP page", share, "Backups");
    /* The first argument decides: with 0 the share passed is ignored and Backups stays. */
    expectInt("AFP page without apply", KOVAUISetAFP(0, "Other"), 0);
    KOVAAFPTimeMachineGet(share, sizeof share);
    expectText("share kept without apply", share, "Backups");
}

static void checkBonjour(void) {
    int changed = 0;
    expectInt("bonjour on", KOVAUISetBonjourSupport(1, &changed), 0);
    expectInt("bonjour switched on", changed, 1);
    /* Cleared so that the 1 from the first call cannot pass for an answer of the second. */
    changed = 0;
    expectInt("bonjour on again", KOVAUISetBonjourSupport(1, &changed), 0);
    expectInt("bonjour already on", changed, 0);
    /* changed is 0 at this point when the check before held, so the 1 expected next has to come
       from this call. */
    expectInt("bonjour off", KOVAUISetBonjourSupport(0, &changed), 0);
    expectInt("bonjour switched off", changed, 1);
    expectInt("bonjour off without a changed flag", KOVAUISetBonjourSupport(0, NULL), 0);
}

int main(void) {
    /* Tested before any export is called, because the checks change stored settings. Status 2
       keeps a missing setup apart from failed checks. */
    if (getenv("KOVA_ROOT") == NULL) {
        fputs("consumer: KOVA_ROOT must name a copy of the bundled sandbox\n", stderr);
        return 2;
    }
    /* The order matters, as the sandbox keeps its state between groups: checkServerZone expects
       the bundled zone and has to run before checkZoneList stores Lab. */
    checkQuickDisconnect();
    checkServerZone();
    checkZoneList();
    checkAppleTalkSwitch();
    checkTimeMachine();
    checkBonjour();
    if (failures != 0) {
        printf("consumer (C): %d check(s) failed\n", failures);
        return 1;
    }
    puts("consumer (C): all checks passed");
    return 0;
}
