// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The page's state: one phase, the events that move it, and the data the page
// keeps beside it. Every change of phase goes through go(), which knows the
// arrows below and refuses any other.

export const PHASES = ["loading", "idle", "drafting", "reviewing", "applying", "conflict", "half-way", "failed"];

// Back to the settings: idle when the draft holds no edit, else drafting.
const SETTINGS = "settings";

const ANY = PHASES;
const IN_DIALOG = ["reviewing", "conflict", "half-way", "failed"];

// event: the phases it may happen in, and the phase it leads to.
export const TRANSITIONS = {
  // The settings are read from the start: at the page's load, or with a token given later.
  load: { from: ANY, to: "loading" },
  "token-missing": { from: ANY, to: "loading" },
  read: { from: ["loading"], to: SETTINGS },
  "read-failed": { from: ["loading"], to: "failed" },
  edit: { from: ["idle", "drafting"], to: SETTINGS },
  // Opened, asked again (Try again, new settings under the plan), or reviewed on the new settings.
  review: { from: ["drafting", ...IN_DIALOG], to: "reviewing" },
  plan: { from: ["reviewing"], to: "reviewing" },
  "plan-failed": { from: ["reviewing"], to: "failed" },
  apply: { from: ["reviewing"], to: "applying" },
  applied: { from: ["applying"], to: SETTINGS },
  conflict: { from: ["applying"], to: "conflict" },
  "half-way": { from: ["applying"], to: "half-way" },
  "apply-failed": { from: ["applying"], to: "failed" },
  close: { from: IN_DIALOG, to: SETTINGS },
};

export class PageState {
  // shown(phase): told each phase the page enters, to show it.
  constructor(shown = () => {}) {
    this.shown = shown;
    this.phase = "loading";
    // The newest settings read ({document, revision, appliedFrom?}) and the draft on them.
    this.latest = null;
    this.draft = null;
    // The plan the review shows, null while it is being made; only the answer to
    // the newest request is shown.
    this.plan = null;
    this.planRequests = 0;
    // The watch brought settings while an apply ran: they are read again after it.
    this.changedWhileApplying = false;
    // What the status line says once the trouble the watch told of is over; "" for none.
    this.watchTrouble = "";
    this.stopWatching = () => {};
    shown(this.phase);
  }

  get inDialog() {
    return IN_DIALOG.includes(this.phase) || this.phase === "applying";
  }

  // Makes the transition of event, or refuses it (false) when the table has no
  // arrow for it from the phase the page is in.
  go(event) {
    const arrow = TRANSITIONS[event];
    if (!arrow || !arrow.from.includes(this.phase)) {
      console.error(`The page refused the event ${event} in the phase ${this.phase}.`);
      return false;
    }
    if (arrow.to === SETTINGS) {
      this.phase = this.draft !== null && this.draft.count > 0 ? "drafting" : "idle";
    } else {
      this.phase = arrow.to;
    }
    this.shown(this.phase);
    return true;
  }
}
