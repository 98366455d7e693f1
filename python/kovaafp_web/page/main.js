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
import { Draft } from "./draft.js";
import { changeableFields } from "./settings_fields.js";
import { PageState } from "./page_state.js";
import {
  closeReview,
  openReview,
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
  showFields,
  showPhase,
  showSettings,
  showSettingsArea,
  showStatus,
  showTokenMissing,
} from "./view.js";
import { watchSettings } from "./watch.js";

const EVENT_COUNT = 20;
const PART_UNREADABLE = "Part of the settings cannot be read now: the page marks it.";

// The one state of the page: its phase and what it keeps (state.latest, state.draft, ...).
const state = new PageState(showPhase);

function start() {
  showFields();
  connectControls();
  connectReview();
  // A token added to the address later (the notice asks for it) is taken as at load.
  window.addEventListener("hashchange", () => {
    if (takeTokenFromAddress()) {
      load();
    }
  });
  // Try again: the first read from the start, a later one as the watch would bring it.
  byId("retry").addEventListener("click", () => (state.phase === "failed" ? load() : readAgain()));
  takeTokenFromAddress();
  load();
}

async function load() {
  state.stopWatching();
  state.go("load");
  if (!hasToken()) {
    showTokenMissing(NO_TOKEN_GIVEN);
    return;
  }
  showStatus("Reading the settings…", "busy");
  let read;
  try {
    read = await readSettings();
  } catch (failure) {
    if (failure instanceof CallFailed) {
      state.go("read-failed");
      showLoadFailed(failure.message);
    } else {
      report(failure);
    }
    return;
  }
  state.latest = read;
  state.draft = new Draft(read);
  state.go("read");
  showSettings(state.latest, state.draft);
  showSettingsArea();
  if (state.latest.document.unreadable?.length) {
    state.watchTrouble = "The settings can be read again."; // told when the watch brings them whole
    showStatus(PART_UNREADABLE, "failed");
  } else {
    showStatus("", "");
  }
  offerHeal();
  state.stopWatching = watchSettings({
    settings: settingsChanged,
    failure: settingsUnreadable,
    lost: backEndLost,
    reached: backEndReached,
    tokenMissing: tokenMissing,
  });
  await refreshEvents();
}

function connectControls() {
  for (const field of changeableFields()) {
    const control = controlOf(field);
    control.addEventListener(control.type === "text" ? "input" : "change", () => {
      state.draft.set(field, controlValue(control));
      draftEdited();
    });
  }
  for (const form of document.querySelectorAll("#settings form")) {
    form.addEventListener("submit", (event) => event.preventDefault()); // Enter applies nothing
  }
  byId("time-machine-remove").addEventListener("click", () => {
    state.draft.set("time_machine.share", null);
    byId("time-machine-share").value = "";
    draftEdited();
  });
  byId("server-restart").addEventListener("change", (event) => {
    if (event.target.checked) {
      state.draft.askSwitchAgain();
    } else {
      state.draft.forgetSwitch();
    }
    draftEdited();
  });
  byId("discard").addEventListener("click", () => {
    state.draft.clear(state.latest);
    draftEdited();
    showStatus("Your changes were discarded.", "ok");
    focusFirstControl(); // both buttons are disabled now
  });
  byId("heal").addEventListener("click", () => {
    state.draft.askSwitchAgain();
    draftEdited();
    review();
  });
  byId("review").addEventListener("click", review);
  byId("events-refresh").addEventListener("click", refreshEvents);
}

// A person changed the draft: the page shows it, and is drafting or idle by what it holds.
function draftEdited() {
  showSettings(state.latest, state.draft);
  state.go("edit");
}

function connectReview() {
  const dialog = byId("review-dialog");
  dialog.addEventListener("cancel", (event) => {
    if (state.phase === "applying") {
      event.preventDefault(); // its outcome is shown here
      return;
    }
    endReviewPhase(); // now: the dialog tells that it closed only later
  });
  dialog.addEventListener("close", () => {
    if (dialog.open) {
      return; // told late, after the dialog was opened again: that review goes on
    }
    endReviewPhase();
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
    state.draft.rebase(state.latest);
    showSettings(state.latest, state.draft);
    if (state.draft.count === 0) {
      endReview();
      showStatus("The settings already hold all of your changes.", "ok");
      return;
    }
    review();
  });
}

// The plan of the draft, in the review dialog; only the answer to the last
// request is shown, and none once the review has ended.
async function review() {
  if (!state.go("review")) {
    return;
  }
  const request = ++state.planRequests;
  state.plan = null;
  openReview(state.draft);
  let plan;
  try {
    plan = await call("POST", "afp/plan", state.draft.desired());
  } catch (failure) {
    if (request === state.planRequests && state.phase === "reviewing") {
      showFailureInReview(failure, "plan-failed");
    }
    return;
  }
  if (request === state.planRequests && state.phase === "reviewing") {
    state.plan = plan;
    state.go("plan");
    showPlan(plan);
  }
}

async function apply() {
  if (state.plan === null || !state.go("apply")) {
    return; // Apply acts only on a plan shown
  }
  const before = state.latest.document;
  state.changedWhileApplying = false;
  setApplying(true);
  let answer = null;
  let failure = null;
  try {
    answer = await applyChanges(state.draft.desired(), state.draft.base.revision);
  } catch (refusal) {
    failure = refusal;
  }
  if (answer && answer.document === null) {
    answer = await withSettingsRead(answer); // the back end could not read them afterwards
  }
  setApplying(false);
  if (failure instanceof NoAnswer) {
    await showApplyUnknown(failure);
  } else if (answer?.document) {
    state.latest = { document: answer.document, revision: answer.revision, appliedFrom: before };
    state.draft.clear(state.latest);
    state.go("applied");
    closeReview();
    showStatus(describeApplied(before, answer.document), "ok");
  } else if (answer) {
    state.draft.clear(state.latest);
    state.go("applied");
    closeReview();
    showStatus("Done, but the settings could not be read afterwards: reload the page.", "failed");
  } else {
    await showApplyFailure(failure, before);
  }
  showSettings(state.latest, state.draft);
  offerHeal();
  if (state.changedWhileApplying) {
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
    state.latest = { document: failure.answer.document, revision: failure.answer.revision };
    state.go("conflict");
    showConflict(changedFields(state.draft.base.document, state.latest.document), state.draft, state.latest);
  } else if (failure instanceof CallFailed && failure.status === 409 && failure.answer?.failed) {
    state.go("half-way");
    if (failure.answer.document) {
      state.latest = { document: failure.answer.document, revision: failure.answer.revision, appliedFrom: before };
    } else {
      await readAgain(); // the back end could not read them after the failure
    }
    state.draft.rebase(state.latest); // what was done drops out of the draft
    showPartial(failure.answer, failure.message, state.draft.count);
  } else {
    showFailureInReview(failure, "apply-failed");
  }
}

// No answer in time: the change may be done, in part or whole, or still under
// way. What the settings hold now drops out of the draft, as after a 409.
async function showApplyUnknown(failure) {
  state.go("apply-failed");
  showReviewFailure(
    `${failure.message} The change may have been made: the page shows the settings as they are now, ` +
      "and your changes they do not hold yet.",
  );
  let read;
  try {
    read = await readSettings();
  } catch (unread) {
    showLoadFailed(unread.message);
    return;
  }
  state.latest = read;
  state.draft.rebase(state.latest);
}

// event: the transition of the failure, "plan-failed" or "apply-failed".
function showFailureInReview(failure, event) {
  if (failure instanceof TokenMissing) {
    endReview();
    report(failure);
    return;
  }
  state.go(event);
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
  const shown = state.latest;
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
  if (shown === state.latest) {
    // A heal may take two calls of one action (the switch over and back).
    const actions = plan.steps.filter((step) => step.heals).map((step) => step.action || step.sentence);
    showDaemonTroubles(troubles, [...new Set(actions)]);
  }
}

// The watch could not read the settings, or some parts of them: those parts are
// read afresh to be shown as they stand, the others as they are.
function settingsUnreadable({ error, unreadable = [] }) {
  state.watchTrouble = "The settings can be read again.";
  if (unreadable.length > 0) {
    showStatus(PART_UNREADABLE, "failed");
    readAgain();
  } else {
    showStatus(`The settings cannot be read now: ${error.message}`, "failed");
  }
}

function backEndLost(reason) {
  state.watchTrouble = "The back end can be reached again.";
  showStatus(`${reason} The page keeps trying.`, "failed");
}

function backEndReached() {
  if (state.watchTrouble === "The back end can be reached again.") {
    endWatchTrouble();
  }
}

function endWatchTrouble() {
  showStatus(state.watchTrouble, "ok");
  state.watchTrouble = "";
}

// The dialog closed by the page itself: the review ends now, not when the
// dialog tells that it closed, so that no message in between makes a plan again.
function endReview() {
  endReviewPhase();
  closeReview();
}

// Back to the settings from whatever the dialog showed; an apply under way keeps its dialog.
function endReviewPhase() {
  if (state.inDialog && state.phase !== "applying") {
    state.go("close");
  }
}

// A message of the watch (or a read of the page's own, fresh): settings as
// they now stand, changed by anyone.
function settingsChanged(read, { fresh = false } = {}) {
  if (state.watchTrouble && !read.document.unreadable?.length) {
    endWatchTrouble();
  }
  if (state.phase === "applying") {
    state.changedWhileApplying = true;
    return;
  }
  const ownApply = state.latest.appliedFrom;
  if (
    !fresh &&
    ownApply &&
    read.revision !== state.latest.revision &&
    liesBetween(ownApply, read.document, state.latest.document)
  ) {
    // Read by the watch while this page's apply ran, told after its answer:
    // older than what the page shows. A fresh read tells whether anything else changed.
    readAgain();
    return;
  }
  const changes = describeChanges(state.latest.document, read.document);
  const revisionChanged = read.revision !== state.latest.revision;
  state.latest = read;
  state.draft.follow(state.latest);
  showSettings(state.latest, state.draft);
  offerHeal();
  if (!revisionChanged) {
    return; // only what is not stored (whether the daemons run) may differ
  }
  if (changes.length > 0) {
    showStatus(`Changed elsewhere: ${changes.join("; ")}.`, "elsewhere");
  }
  if (state.phase === "reviewing") {
    review(); // the plan shown was made on the settings before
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

// The token was refused or is gone: the page waits for one, showing no settings.
function tokenMissing(reason) {
  state.stopWatching();
  state.go("token-missing");
  showTokenMissing(reason);
}

function report(failure) {
  if (failure instanceof TokenMissing) {
    tokenMissing(failure.message);
  } else if (failure instanceof CallFailed) {
    showStatus(failure.message, "failed");
  } else {
    showStatus(`The page failed: ${failure}`, "failed");
  }
}

start();
