// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The settings and the event log, shown in the page's controls, with the draft's
// edits in place of the stored values.

import { settingName, valueWords } from "./changes.js";
import { calledFor, daemonName, runningWords } from "./daemons.js";
import { valueAt } from "./draft.js";
import { changeableFields, fieldTable } from "./settings_fields.js";

export const byId = (id) => document.getElementById(id);

// A field's control is named after its path ("time_machine.share": #time-machine-share);
// the zone's picker keeps its short name.
const CONTROL_IDS = { "appletalk.server_zone": "zone" };
const controlId = (field) => CONTROL_IDS[field] ?? field.replace(/[._]/g, "-");

export const controlOf = (field) => byId(controlId(field));

// The read-only fields that the page shows in a place of their own (beside the
// AppleTalk switch, as the zone list, in the daemons' lines); every other one is
// listed in its part's group by showReadOnlyFields.
const SHOWN_IN_PLACE = new Set(["appletalk.running", "appletalk.zones", "daemons.afpd", "daemons.atalkd"]);
// The group for the fields of a part that has no group of its own.
const OTHER_GROUP = "other-settings";

// The group of the page that shows each part of the settings document.
const PART_GROUPS = {
  quick_disconnect: "afp-server",
  daemons: "afp-server",
  appletalk: "appletalk",
  time_machine: "time-machine",
  bonjour: "bonjour",
};

// The phase of the page's state, for the eye of CSS and tests only: the page never reads it back.
export function showPhase(phase) {
  document.body.dataset.phase = phase;
}

// Each control's label in the table's words, and a line for every read-only
// field the page has no place of its own for: once, before the settings are shown.
export function showFields() {
  for (const field of changeableFields()) {
    controlOf(field).labels[0].textContent = settingName(field);
  }
  for (const { path, changeable } of fieldTable()) {
    if (changeable || SHOWN_IN_PLACE.has(path)) {
      continue;
    }
    const group = byId(PART_GROUPS[path.split(".")[0]] ?? OTHER_GROUP);
    const line = document.createElement("p");
    line.className = "state read-only";
    line.id = `${controlId(path)}-value`;
    line.dataset.field = path;
    const note = group.querySelector(".unreadable");
    if (note) {
      note.before(line); // above the note of a part that cannot be read
    } else {
      group.append(line);
    }
    group.hidden = false;
  }
}

// The lines of showFields: "Label: value", empty while their part cannot be read.
function showReadOnlyFields(stored) {
  for (const line of document.querySelectorAll("#settings .read-only[data-field]")) {
    const field = line.dataset.field;
    const value = valueAt(stored, field);
    line.textContent = value === undefined ? "" : `${settingName(field)}: ${valueWords(field, value)}`;
  }
}

// The value a control holds, as the settings document writes it.
export function controlValue(control) {
  if (control.type === "checkbox") {
    return control.checked;
  }
  if (control.type === "text") {
    return control.value === "" ? null : control.value;
  }
  return control.value;
}

// latest: the newest settings read; draft: the edits on them.
export function showSettings(latest, draft) {
  const stored = latest.document;
  showUnreadableParts(stored);
  showReadOnlyFields(stored);
  for (const field of changeableFields()) {
    showValue(field, draft.valueOf(field, latest), stored);
    showMark(field, draft, latest);
  }
  const appletalk = stored.appletalk;
  let serviceWords = "";
  if (appletalk) {
    serviceWords = appletalk.running ? "(the service runs)" : "(the service does not run)";
  }
  byId("appletalk-running").textContent = serviceWords;
  showDaemonState("afpd", "afp-server-state", stored);
  showDaemonState("atalkd", "appletalk-daemon-state", stored);
  byId("heal").hidden = draft.has("appletalk.enabled"); // the switch edited restarts them all
  const switchChanges = draft.has("appletalk.enabled") && !draft.switchAskedAgain();
  byId("server-restart-row").hidden =
    !draft.has("appletalk.server_zone") || switchChanges || draft.heals();
  byId("server-restart").checked = draft.restartsServerOnly();
  const share = stored.time_machine?.share;
  byId("time-machine-current").textContent = share === undefined ? "not known" : (share ?? "none");
  byId("time-machine-remove").disabled = !draft.valueOf("time_machine.share", latest);

  const count = draft.count;
  byId("review").textContent = `Review changes (${count})`;
  byId("review").disabled = count === 0;
  byId("discard").disabled = count === 0;
}

// Whether a process of the daemon runs, in words, marked where the stored
// switch calls for the other; nothing when that was not read or the platform
// cannot tell.
function showDaemonState(daemon, id, stored) {
  const running = stored.daemons?.[daemon];
  const known = running === true || running === false;
  const state = byId(id);
  state.textContent = known ? `${daemonName(daemon)}: ${runningWords(running)}` : "";
  state.classList.toggle("trouble", Boolean(known && stored.appletalk && running !== calledFor(stored.appletalk, daemon)));
}

// A part of the document that could not be read: its group says why, and its
// controls take no edit; the other parts show as usual.
function showUnreadableParts(stored) {
  const reasons = new Map();
  for (const { part, message } of stored.unreadable ?? []) {
    const group = PART_GROUPS[part];
    if (group) {
      reasons.set(group, [...(reasons.get(group) ?? []), message]);
    }
  }
  for (const group of new Set(Object.values(PART_GROUPS))) {
    const note = byId(`${group}-unreadable`);
    const why = reasons.get(group) ?? [];
    const sentences = why.map((reason) => reason.replace(/\.?$/, ".")).join(" ");
    note.textContent = why.length > 0 ? `This part could not be read: ${sentences} No change can be applied until it can.` : "";
    note.hidden = why.length === 0;
  }
}

function showValue(field, value, stored) {
  const control = controlOf(field);
  control.disabled = value === undefined;
  if (field === "appletalk.server_zone") {
    showZones(stored.appletalk?.zones ?? [], value ?? "");
  } else if (control.type === "checkbox") {
    control.checked = value;
  } else if (control.value !== (value ?? "")) {
    control.value = value ?? ""; // set only when it differs: the cursor of someone typing stays
  }
}

// Beside each control: whether it holds a change of the draft, and whether the
// setting changed elsewhere since the draft was begun.
function showMark(field, draft, latest) {
  const mark = byId(`${controlId(field)}-mark`);
  const control = controlOf(field);
  const startedWith = valueAt(draft.base.document, field);
  const now = valueAt(latest.document, field);
  let text = "";
  let kind = "";
  if (draft.has(field) && now === undefined) {
    text = "Your change is kept; the setting cannot be read now.";
    kind = "elsewhere";
  } else if (draft.has(field) && now !== startedWith) {
    text = `Changed elsewhere since you started: now ${valueWords(field, now)}.`;
    kind = "elsewhere";
  } else if (draft.has(field)) {
    text = `Changed, not applied yet (was ${valueWords(field, startedWith)}).`;
    kind = "edited";
  }
  mark.textContent = text;
  mark.className = `mark ${kind}`;
  control.classList.toggle("changed", draft.has(field));
}

// The zone list in file order with its marks; the selected zone kept even when
// no interface lists it, so that showing the page changes nothing.
function showZones(zones, selectedZone) {
  const picker = byId("zone");
  const options = [new Option("(no zone)", "")];
  for (const zone of zones) {
    const marks = [zone.current ? "current" : "", zone.first ? "first" : ""].filter(Boolean);
    const label = marks.length ? `${zone.name} (${marks.join(", ")})` : zone.name;
    options.push(new Option(label, zone.name));
  }
  if (selectedZone !== "" && !zones.some((zone) => zone.name === selectedZone)) {
    options.push(new Option(`${selectedZone} (not in the zone list)`, selectedZone));
  }
  picker.replaceChildren(...options);
  picker.value = selectedZone;
}

export function showEvents(events) {
  const items = events.map((event) => {
    const item = document.createElement("li");
    const time = document.createElement("time");
    time.dateTime = event.time;
    time.textContent = event.time;
    const what = [event.texts[0], event.action ?? `event ${event.code}`].filter(Boolean);
    item.append(time, what.join(": "));
    return item;
  });
  if (items.length === 0) {
    const empty = document.createElement("li");
    empty.className = "no-events"; // a note, not an entry: shown without a number
    empty.textContent = "No events yet.";
    items.push(empty);
  }
  byId("events").replaceChildren(...items);
}

// Where the daemons differ from the stored settings: what differs, and the
// planner's heal in its own words (none: no offer; not given: the offer shown
// stays until the planner answers again).
export function showDaemonTroubles(troubles, actions) {
  byId("daemons-notice").hidden = troubles.length === 0;
  byId("daemons-troubles").replaceChildren(
    ...troubles.map((trouble) => {
      const item = document.createElement("li");
      item.textContent = trouble;
      return item;
    }),
  );
  if (troubles.length === 0) {
    actions = [];
  }
  if (actions !== undefined) {
    byId("heal-offer").hidden = actions.length === 0;
    byId("heal").textContent = actions.join("; ");
  }
}

export function showStatus(text, kind) {
  const status = byId("status");
  status.textContent = text;
  status.className = kind;
}

export function showTokenMissing(reason) {
  byId("settings").hidden = true;
  byId("load-failed").hidden = true;
  showStatus("", "");
  byId("no-token-reason").textContent = reason;
  byId("no-token").hidden = false;
}

export function showSettingsArea() {
  byId("no-token").hidden = true;
  byId("settings").hidden = false;
  hideLoadFailed();
}

// The settings could not be read: why, and a way to try again. What the page
// shows of them, if anything, stays.
export function showLoadFailed(reason) {
  byId("no-token").hidden = true;
  showStatus(`The settings could not be read. ${reason}`, "failed");
  byId("load-failed").hidden = false;
}

// True when it was shown.
export function hideLoadFailed() {
  const shown = !byId("load-failed").hidden;
  if (document.activeElement === byId("retry")) {
    focusFirstControl(); // the button that had the focus is going
  }
  byId("load-failed").hidden = true;
  return shown;
}

// The first control that takes an edit: where the focus goes when its holder goes.
export function focusFirstControl() {
  const controls = changeableFields().map(controlOf);
  (controls.find((control) => !control.disabled) ?? byId("events-refresh")).focus();
}
