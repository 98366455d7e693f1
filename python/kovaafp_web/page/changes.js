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

// One line per setting that differs, such as "Bonjour: off → on".
export function describeChanges(before, after) {
  const lines = [];
  for (const field of Object.keys(SETTINGS)) {
    const old = valueAt(before, field);
    const now = valueAt(after, field);
    if (old !== now) {
      lines.push(`${settingName(field)}: ${valueWords(field, old)} → ${valueWords(field, now)}`);
    }
  }
  return lines;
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
