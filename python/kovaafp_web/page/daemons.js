// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later
//
// The daemons that run beside the stored settings: which of them the settings
// call for, and in words where the two differ.

import { fieldRow } from "./settings_fields.js";

// A daemon by the name the document gives it ("afpd"), as a person calls it.
export const daemonName = (daemon) => fieldRow(`daemons.${daemon}`)?.label ?? daemon;

// null: the platform cannot tell.
export const runningWords = (running) => (running === null ? "not known" : running ? "running" : "not running");

// Whether the stored switch calls for the daemon to run: afpd always, atalkd
// only with AppleTalk on.
export const calledFor = (appletalk, daemon) => daemon === "afpd" || appletalk.enabled;

// One sentence for each way the daemons differ from what the stored settings
// call for: AppleTalk on wants its service, atalkd and afpd; off wants afpd
// alone. None when they agree; a part not read, or a daemon whose state the
// platform cannot tell (null), claims nothing.
export function daemonTroubles(document) {
  const appletalk = document.appletalk;
  const daemons = document.daemons;
  if (!appletalk || !daemons) {
    return [];
  }
  const troubles = [];
  if (appletalk.enabled && !appletalk.running) {
    troubles.push("AppleTalk is on, but its service does not run.");
  }
  const atalkdWanted = calledFor(appletalk, "atalkd");
  if (atalkdWanted && daemons.atalkd === false) {
    troubles.push("AppleTalk is on, but the AppleTalk daemon does not run.");
  } else if (!atalkdWanted && daemons.atalkd === true) {
    troubles.push("AppleTalk is off, but the AppleTalk daemon still runs.");
  }
  if (daemons.afpd === false) {
    troubles.push("The AFP server does not run.");
  }
  return troubles;
}
