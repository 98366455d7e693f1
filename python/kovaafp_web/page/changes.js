// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Settings and their changes, in words.

import { DAEMON_NAMES, runningWords } from "./daemons.js";
import { FIELDS, valueAt } from "./draft.js";

const onOff = (value) => (value ? "on" : "off");
const zoneName = (zone) => (zone === "" ? "no zone" : zone);
const shareName = (share) => (share === null ? "no share" : share);

// Each setting the page shows: its name and how its value reads.
const SETTINGS = {
  quick_disconnect: ["Quick disconnect", onOff],
  "appletalk.enabled": ["AppleTalk", onOff],
  "appletalk.running": ["AppleTalk service", (running) => (running ? "running" : "not running")],
  "appletalk.server_zone": ["Zone of the AFP server", zoneName],
  "time_machine.share": ["Time Machine share", shareName],
  "bonjour.enabled": ["Bonjour", onOff],
  "daemons.afpd": [DAEMON_NAMES.afpd, runningWords],
  "daemons.atalkd": [DAEMON_NAMES.atalkd, runningWords],
};

// A field the page does not know (a newer back end's) is named as the document names it.
export const settingName = (field) => SETTINGS[field]?.[0] ?? field;
export const valueWords = (field, value) => (SETTINGS[field] ? SETTINGS[field][1](value) : JSON.stringify(value));

// "Bonjour: off → on"
export const changeWords = (field, before, after) =>
  `${settingName(field)}: ${valueWords(field, before)} → ${valueWords(field, after)}`;

// One line per setting that differs, such as "Bonjour: off → on", and one for
// the zone list when its names differ. A part not read on either side is left
// out: the page says so where it shows that part.
export function describeChanges(before, after) {
  const lines = [];
  for (const field of Object.keys(SETTINGS)) {
    const old = valueAt(before, field);
    const now = valueAt(after, field);
    if (old !== now && old !== undefined && now !== undefined) {
      lines.push(changeWords(field, old, now));
    }
  }
  const oldZones = zoneNames(before);
  const newZones = zoneNames(after);
  if (oldZones !== newZones && oldZones !== null && newZones !== null) {
    lines.push(`Zone list: ${oldZones} → ${newZones}`);
  }
  return lines;
}

function zoneNames(document) {
  if (!document.appletalk) {
    return null;
  }
  const names = document.appletalk.zones.map((zone) => zone.name);
  return names.length > 0 ? names.join(", ") : "no zones";
}

// Whether each setting of middle is as in before or as in after: a state that
// the steps from one to the other may have passed through.
export function liesBetween(before, middle, after) {
  const fields = Object.keys(SETTINGS);
  const valuesBetween = fields.every((field) =>
    [valueAt(before, field), valueAt(after, field)].includes(valueAt(middle, field)),
  );
  return valuesBetween && [zoneNames(before), zoneNames(after)].includes(zoneNames(middle));
}

// The fields a person can change that differ between two documents.
export function changedFields(before, after) {
  return FIELDS.filter((field) => valueAt(before, field) !== valueAt(after, field));
}

// The server's name is rewritten with every zone change: its host part becomes
// this machine's short host name, which the back end does not report.
export function describeServerName(after) {
  const zone = after.appletalk.server_zone;
  const name =
    zone === ""
      ? "this machine's short host name alone"
      : `this machine's short host name followed by ":AFPServer@${zone}"`;
  return `The AFP server's name is rewritten too: it is now ${name}.`;
}
