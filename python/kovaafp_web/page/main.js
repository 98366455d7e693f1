// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The settings page: every control edits a draft; the draft is reviewed as the
// back end's plan, then applied against the settings it was made from.

import {
  CallFailed,
  NO_TOKEN_GIVEN,
  NoAnswer,
  TokenMissing,
  applyChanges,
  call,
  hasToken,
  readSettings,
  takeTokenFromAddress,
} from "./api.js";
import { changedFields, describeChanges, describeServerName, liesBetween } from "./changes.js";
import { daemonTroubles } from "./daemons.js";
import { Draft, FIELDS } from "./draft.js";
import {
  closeReview,
  openReview,
  planIsShown,
  reviewIsOpen,
  setApplying,
  showConflict,
  showPartial,
  showPlan,
  showReviewFailure,
} from "./review.js";
import {
  byId,
  controlOf,
  controlValue,
  focusFirstControl,
  hideLoadFailed,
  showDaemonTroubles,
  showEvents,
  showLoadFailed,
  showSettings,
  showSettingsArea,
  showStatus,
  showTokenMissing,
} from "./view.js";
import { watchSettings } from "./watch.js";

const EVENT_COUNT = 20;
const PART_UNREADABLE = "Part of the settings cannot be read now: the page marks it.";

// The newest settings read ({document, revision}) and the draft on them.
let latest = null;
let draft = null;
let stopWatching = () => {};
// What the dialog shows: a plan is made again when the settings change under it.
let reviewing = "";
let planRequests = 0;
let applying = false;
let changedWhileApplying = false;
// What the status line says once the trouble the watch told of is over; "" for none.
let watchTrouble = "";

function start() {
  connectControls();
  connectReview();
  // A token added to the address later (the notice asks for it) is taken as at load.
  window.addEventListener("hashchange", () => {
    if (takeTokenFromAddress()) {
      load();
    }
  });
  byId("retry").addEventListener("click", () => (latest === null ? load() : readAgain()));
  takeTokenFromAddress();
  load();
}

async function load() {
  stopWatching();
  if (!hasToken()) {
    showTokenMissing(NO_TOKEN_GIVEN);
    return;
  }
  showStatus("Reading the settings…", "busy");
  try {
    latest = await readSettings();
  } catch (failure) {
    if (failure instanceof CallFailed) {
      showLoadFailed(failure.message);
    } else {
      report(failure);
    }
    return;
  }
  draft = new Draft(latest);
  showSettings(latest, draft);
  showSettingsArea();
  if (latest.document.unreadable?.length) {
    watchTrouble = "The settings can be read again."; // told when the watch brings them whole
    showStatus(PART_UNREADABLE, "failed");
  } else {
    showStatus("", "");
  }
  offerHeal();
  stopWatching = watchSettings({
    settings: settingsChanged,
    failure: settingsUnreadable,
    lost: backEndLost,
    reached: backEndReached,
    tokenMissing: showTokenMissing,
  });
  await refreshEvents();
}

function connectControls() {
  for (const field of FIELDS) {
    const control = controlOf(field);
    control.addEventListener(control.type === "text" ? "input" : "change", () => {
      draft.set(field, controlValue(control));
      showSettings(latest, draft);
    });
  }
  for (const form of document.querySelectorAll("#settings form")) {
    form.addEventListener("submit", (event) => event.preventDefault()); // Enter applies nothing
  }
  byId("time-machine-remove").addEventListener("click", () => {
    draft.set("time_machine.share", null);
    byId("time-machine-share").value = "";
    showSettings(latest, draft);
  });
  byId("server-restart").addEventListener("change", (event) => {
    if (event.target.checked) {
      draft.askSwitchAgain();
    } else {
      draft.forgetSwitch();
    }
    showSettings(latest, draft);
  });
  byId("discard").addEventListener("click", () => {
    draft.clear(latest);
    showSettings(latest, draft);
    showStatus("Your changes were discarded.", "ok");
    focusFirstControl(); // both buttons are disabled now
  });
  byId("heal").addEventListener("click", () => {
    draft.askSwitchAgain();
    showSettings(latest, draft);
    review();
  });
  byId("review").addEventListener("click", review);
  byId("events-refresh").addEventListener("click", refreshEvents);
}

function connectReview() {
  const dialog = byId("review-dialog");
  dialog.addEventListener("cancel", (event) => {
    if (applying) {
      event.preventDefault(); // its outcome is shown here
    }
  });
  dialog.addEventListener("close", () => {
    if (dialog.open) {
      return; // told late, after the dialog was opened again: that review goes on
    }
    reviewing = "";
    const opener = byId("review");
    if (opener.disabled) {
      focusFirstControl();
    } else {
      opener.focus();
    }
  });
  byId("review-close").addEventListener("click", endReview);
  byId("review-apply").addEventListener("click", apply);
  byId("review-retry").addEventListener("click", review);
  byId("review-replan").addEventListener("click", () => {
    draft.rebase(latest);
    showSettings(latest, draft);
    if (draft.count === 0) {
      endReview();
      showStatus("The settings already hold all of your changes.", "ok");
      return;
    }
    review();
  });
}

// The plan of the draft, in the review dialog; only the answer to the last
// request is shown, and none once the dialog is closed.
async function review() {
  reviewing = "plan";
  const request = ++planRequests;
  openReview(draft);
  let plan;
  try {
    plan = await call("POST", "afp/plan", draft.desired());
  } catch (failure) {
    if (request === planRequests && reviewing === "plan") {
      showFailureInReview(failure);
    }
    return;
  }
  if (request === planRequests && reviewing === "plan") {
    showPlan(plan);
  }
}

async function apply() {
  if (!planIsShown()) {
    return;
  }
  const before = latest.document;
  applying = true;
  changedWhileApplying = false;
  setApplying(true);
  let answer = null;
  let failure = null;
  try {
    answer = await applyChanges(draft.desired(), draft.base.revision);
  } catch (refusal) {
    failure = refusal;
  }
  if (answer && answer.document === null) {
    answer = await withSettingsRead(answer); // the back end could not read them afterwards
  }
  applying = false;
  setApplying(false);
  if (failure instanceof NoAnswer) {
    await showApplyUnknown(failure);
  } else if (answer?.document) {
    latest = { document: answer.document, revision: answer.revision, appliedFrom: before };
    draft.clear(latest);
    endReview();
    showStatus(describeApplied(before, answer.document), "ok");
  } else if (answer) {
    draft.clear(latest);
    endReview();
    showStatus("Done, but the settings could not be read afterwards: reload the page.", "failed");
  } else {
    await showApplyFailure(failure, before);
  }
  showSettings(latest, draft);
  offerHeal();
  if (changedWhileApplying) {
    await readAgain(); // a change the watch brought meanwhile may be newer than the answer
  }
  await refreshEvents();
}

async function withSettingsRead(answer) {
  try {
    return { ...answer, ...(await readSettings()) };
  } catch {
    return answer;
  }
}

async function showApplyFailure(failure, before) {
  if (failure instanceof CallFailed && failure.status === 412) {
    // Nothing was applied; the draft stays on its own base until the person
    // chooses to review it again on the new settings.
    latest = { document: failure.answer.document, revision: failure.answer.revision };
    reviewing = "conflict";
    showConflict(changedFields(draft.base.document, latest.document), draft, latest);
  } else if (failure instanceof CallFailed && failure.status === 409 && failure.answer?.failed) {
    reviewing = "partial";
    if (failure.answer.document) {
      latest = { document: failure.answer.document, revision: failure.answer.revision, appliedFrom: before };
    } else {
      await readAgain(); // the back end could not read them after the failure
    }
    draft.rebase(latest); // what was done drops out of the draft
    showPartial(failure.answer, failure.message, draft.count);
  } else {
    showFailureInReview(failure);
  }
}

// No answer in time: the change may be done, in part or whole, or still under
// way. What the settings hold now drops out of the draft, as after a 409.
async function showApplyUnknown(failure) {
  reviewing = "failed";
  showReviewFailure(
    `${failure.message} The change may have been made: the page shows the settings as they are now, ` +
      "and your changes they do not hold yet.",
  );
  try {
    latest = await readSettings();
  } catch (unread) {
    showLoadFailed(unread.message);
    return;
  }
  draft.rebase(latest);
}

function showFailureInReview(failure) {
  if (failure instanceof TokenMissing) {
    endReview();
    report(failure);
    return;
  }
  reviewing = "failed";
  if (failure instanceof CallFailed) {
    showReviewFailure(failure.message, { retry: failure.transient });
  } else {
    showReviewFailure(`The page failed: ${failure}`);
  }
}

// The daemons differ from the stored settings: the page says how, and offers the
// planner's heal in its words (the switch asked for as it is stored). An answer
// for settings that have since been replaced is dropped: theirs follows.
async function offerHeal() {
  const shown = latest;
  const troubles = daemonTroubles(shown.document);
  showDaemonTroubles(troubles);
  if (troubles.length === 0) {
    return;
  }
  let plan;
  try {
    plan = await call("POST", "afp/plan", { appletalk: { enabled: shown.document.appletalk.enabled } });
  } catch {
    return; // the notice stands without an offer; the next settings read asks again
  }
  if (shown === latest) {
    // A heal may take two calls of one action (the switch over and back).
    const actions = plan.steps.filter((step) => step.heals).map((step) => step.action || step.sentence);
    showDaemonTroubles(troubles, [...new Set(actions)]);
  }
}

// The watch could not read the settings, or some parts of them: those parts are
// read afresh to be shown as they stand, the others as they are.
function settingsUnreadable({ error, unreadable = [] }) {
  watchTrouble = "The settings can be read again.";
  if (unreadable.length > 0) {
    showStatus(PART_UNREADABLE, "failed");
    readAgain();
  } else {
    showStatus(`The settings cannot be read now: ${error.message}`, "failed");
  }
}

function backEndLost(reason) {
  watchTrouble = "The back end can be reached again.";
  showStatus(`${reason} The page keeps trying.`, "failed");
}

function backEndReached() {
  if (watchTrouble === "The back end can be reached again.") {
    endWatchTrouble();
  }
}

function endWatchTrouble() {
  showStatus(watchTrouble, "ok");
  watchTrouble = "";
}

// The dialog closed by the page itself: the review ends now, not when the
// dialog tells that it closed, so that no message in between makes a plan again.
function endReview() {
  reviewing = "";
  closeReview();
}

// A message of the watch (or a read of the page's own, fresh): settings as
// they now stand, changed by anyone.
function settingsChanged(read, { fresh = false } = {}) {
  if (watchTrouble && !read.document.unreadable?.length) {
    endWatchTrouble();
  }
  if (applying) {
    changedWhileApplying = true;
    return;
  }
  const ownApply = latest.appliedFrom;
  if (!fresh && ownApply && read.revision !== latest.revision && liesBetween(ownApply, read.document, latest.document)) {
    // Read by the watch while this page's apply ran, told after its answer:
    // older than what the page shows. A fresh read tells whether anything else changed.
    readAgain();
    return;
  }
  const changes = describeChanges(latest.document, read.document);
  const revisionChanged = read.revision !== latest.revision;
  latest = read;
  draft.follow(latest);
  showSettings(latest, draft);
  offerHeal();
  if (!revisionChanged) {
    return; // only what is not stored (whether the daemons run) may differ
  }
  if (changes.length > 0) {
    showStatus(`Changed elsewhere: ${changes.join("; ")}.`, "elsewhere");
  }
  if (reviewing === "plan" && reviewIsOpen()) {
    review(); // the plan shown was made on the settings before (a dialog just closed tells so late)
  }
  refreshEvents();
}

// The settings read afresh; when that fails the page says so and offers to try again.
async function readAgain() {
  let read;
  try {
    read = await readSettings();
  } catch (failure) {
    if (failure instanceof CallFailed) {
      showLoadFailed(failure.message);
    } else {
      report(failure);
    }
    return;
  }
  if (hideLoadFailed()) {
    showStatus("The settings can be read again.", "ok");
  }
  settingsChanged(read, { fresh: true });
}

function describeApplied(before, after) {
  const changes = describeChanges(before, after);
  const lines = [changes.length > 0 ? `Done. ${changes.join("; ")}.` : "Done: nothing needed changing."];
  if (before.appletalk.server_zone !== after.appletalk.server_zone) {
    lines.push(describeServerName(after));
  }
  return lines.join(" ");
}

async function refreshEvents() {
  try {
    const answer = await call("GET", `events?limit=${EVENT_COUNT}`);
    showEvents(answer.events);
  } catch (failure) {
    report(failure);
  }
}

function report(failure) {
  if (failure instanceof TokenMissing) {
    stopWatching();
    showTokenMissing(failure.message);
  } else if (failure instanceof CallFailed) {
    showStatus(failure.message, "failed");
  } else {
    showStatus(`The page failed: ${failure}`, "failed");
  }
}

start();
