// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The changes a person has made on the page and not yet applied, kept against
// the settings (and their revision) that they were made from.

import { daemonTroubles } from "./daemons.js";

// The value of a field; undefined when the part that holds it could not be read
// (the document has that part null, and names it under "unreadable").
export function valueAt(document, field) {
  const keys = field.split(".");
  if (document[keys[0]] === null) {
    return undefined;
  }
  return keys.reduce((part, key) => part?.[key], document);
}

export class Draft {
  // base: {document, revision}, the settings as they were read.
  constructor(base) {
    this.base = base;
    this.edits = new Map();
  }

  get count() {
    return this.edits.size;
  }

  has(field) {
    return this.edits.has(field);
  }

  // A control set back to what was read is no change any more.
  set(field, value) {
    if (value === valueAt(this.base.document, field)) {
      this.edits.delete(field);
    } else {
      this.edits.set(field, value);
    }
    if (field === "appletalk.server_zone" && !this.edits.has(field) && this.restartsServerOnly()) {
      this.edits.delete("appletalk.enabled"); // the restart was asked for the zone
    }
  }

  // The AppleTalk switch asked for as it is stored: the back end then restarts
  // AppleTalk when it does not run, or else the AFP server, in the zone asked for.
  askSwitchAgain() {
    this.edits.set("appletalk.enabled", this.base.document.appletalk.enabled);
  }

  forgetSwitch() {
    this.set("appletalk.enabled", this.base.document.appletalk.enabled);
  }

  switchAskedAgain() {
    return (
      this.edits.has("appletalk.enabled") &&
      this.edits.get("appletalk.enabled") === valueAt(this.base.document, "appletalk.enabled")
    );
  }

  // The daemons differ from what the stored switch calls for: asking for the
  // switch again brings them back.
  heals() {
    return daemonTroubles(this.base.document).length > 0;
  }

  restartsServerOnly() {
    return this.switchAskedAgain() && !this.heals();
  }

  // What the page shows for a field: the edit, else the newest settings known.
  valueOf(field, latest) {
    return this.edits.has(field) ? this.edits.get(field) : valueAt(latest.document, field);
  }

  // The edited fields that someone else has changed since the draft was begun.
  changedElsewhere(latest) {
    return [...this.edits.keys()].filter(
      (field) => valueAt(latest.document, field) !== valueAt(this.base.document, field),
    );
  }

  // Settings read since: the draft moves onto them when they touch none of its
  // fields; otherwise it stays on its own base, so that applying it is refused
  // and the person sees what changed.
  follow(latest) {
    if (this.changedElsewhere(latest).length === 0) {
      this.base = latest;
    }
  }

  // Made again on newer settings: edits they already hold drop out.
  rebase(latest) {
    this.base = latest;
    for (const [field, value] of this.edits) {
      this.set(field, value);
    }
  }

  clear(latest) {
    this.base = latest;
    this.edits.clear();
  }

  // The partial settings document of the edits, as the back end takes it.
  desired() {
    const desired = {};
    for (const [field, value] of this.edits) {
      const keys = field.split(".");
      const last = keys.pop();
      let part = desired;
      for (const key of keys) {
        part = part[key] ??= {};
      }
      part[last] = value;
    }
    return desired;
  }
}
