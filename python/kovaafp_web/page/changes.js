// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Settings and their changes, in words.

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
};

export const settingName = (field) => SETTINGS[field][0];
export const valueWords = (field, value) => SETTINGS[field][1](value);

// One line per setting that differs, such as "Bonjour: off → on", and one for
// the zone list when its names differ.
export function describeChanges(before, after) {
  const lines = [];
  for (const field of Object.keys(SETTINGS)) {
    const old = valueAt(before, field);
    const now = valueAt(after, field);
    if (old !== now) {
      lines.push(`${settingName(field)}: ${valueWords(field, old)} → ${valueWords(field, now)}`);
    }
  }
  const oldZones = zoneNames(before);
  const newZones = zoneNames(after);
  if (oldZones !== newZones) {
    lines.push(`Zone list: ${oldZones} → ${newZones}`);
  }
  return lines;
}

function zoneNames(document) {
  const names = document.appletalk.zones.map((zone) => zone.name);
  return names.length > 0 ? names.join(", ") : "no zones";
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
