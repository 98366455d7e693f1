// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Settings and their changes, in words.

import { runningWords } from "./daemons.js";
import { valueAt } from "./draft.js";
import { changeableFields, fieldRow, fieldTable } from "./settings_fields.js";

const onOff = (value) => (value ? "on" : "off");
const zoneName = (zone) => (zone === "" ? "no zone" : zone);
const shareName = (share) => (share === null ? "no share" : share);

// How a value reads, by the field's type in the table.
const WORDS_OF_TYPE = {
  bool: onOff,
  "bool|none": (value) => (value === null ? "not known" : onOff(value)),
  int: String,
  text: String,
  "text|none": (value) => (value === null ? "none" : value),
};

// Where the type alone does not say it well.
const WORDS_OF_FIELD = {
  "appletalk.running": (running) => (running ? "running" : "not running"),
  "appletalk.server_zone": zoneName,
  "time_machine.share": shareName,
  "daemons.afpd": runningWords,
  "daemons.atalkd": runningWords,
};

// The fields told one by one; the zone list is told as its names (zoneNames).
const describedFields = () => fieldTable().filter((field) => field.type !== "zones").map((field) => field.path);

// A field the page does not know (a newer back end's) is named as the document names it.
export const settingName = (field) => fieldRow(field)?.label ?? field;

export function valueWords(field, value) {
  const words = WORDS_OF_FIELD[field] ?? WORDS_OF_TYPE[fieldRow(field)?.type];
  return words ? words(value) : JSON.stringify(value);
}

// "Bonjour: off → on"
export const changeWords = (field, before, after) =>
  `${settingName(field)}: ${valueWords(field, before)} → ${valueWords(field, after)}`;

// One line per setting that differs, such as "Bonjour: off → on", and one for
// the zone list when its names differ. A part not read on either side is left
// out: the page says so where it shows that part.
export function describeChanges(before, after) {
  const lines = [];
  for (const field of describedFields()) {
    const old = valueAt(before, field);
    const now = valueAt(after, field);
    if (old !== now && old !== undefined && now !== undefined) {
      lines.push(changeWords(field, old, now));
    }
  }
  const oldZones = zoneNames(before);
  const newZones = zoneNames(after);
  if (oldZones !== newZones && oldZones !== null && newZones !== null) {
    lines.push(`${settingName("appletalk.zones")}: ${oldZones} → ${newZones}`);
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
  const fields = describedFields();
  const valuesBetween = fields.every((field) =>
    [valueAt(before, field), valueAt(after, field)].includes(valueAt(middle, field)),
  );
  return valuesBetween && [zoneNames(before), zoneNames(after)].includes(zoneNames(middle));
}

// The fields a person can change that differ between two documents.
export function changedFields(before, after) {
  return changeableFields().filter((field) => valueAt(before, field) !== valueAt(after, field));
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
