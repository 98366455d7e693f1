// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The review dialog: the draft's changes, the plan of what applying them does,
// and what came of applying (a conflict, or a stop half-way).

import { changeWords, settingName, valueWords } from "./changes.js";
import { daemonName, daemonTroubles } from "./daemons.js";
import { valueAt } from "./draft.js";
import { byId } from "./view.js";

const PARTS = ["review-changes", "review-plan", "review-conflict", "review-partial"];

// Opens the dialog (or keeps it open) with the list of the draft's changes; the
// plan follows.
export function openReview(draft) {
  const dialog = byId("review-dialog");
  showParts("review-changes");
  showChangeList(draft);
  showReviewStatus("Working out what applying does…", "busy");
  // Kept in place (not hidden or disabled, which would lose the focus) while a
  // plan is made again; it acts only once the plan is shown.
  byId("review-apply").setAttribute("aria-disabled", "true");
  byId("review-replan").hidden = true;
  if (document.activeElement === byId("review-retry")) {
    byId("review-title").focus(); // the button is going
  }
  byId("review-retry").hidden = true;
  if (!dialog.open) {
    byId("review-apply").hidden = true;
    dialog.showModal();
    byId("review-title").focus();
  }
}

export function closeReview() {
  byId("review-dialog").close();
}

export function showPlan(plan) {
  showParts("review-changes", "review-plan");
  if (plan.steps.length === 0) {
    byId("review-plan-intro").textContent = "The settings already hold these values: applying does nothing.";
  } else {
    byId("review-plan-intro").textContent = "Applying them does this, in this order:";
  }
  byId("review-steps").replaceChildren(...plan.steps.map(stepItem));
  showReviewStatus("Nothing has been changed yet.", "");
  showButtons({ apply: true, replan: false });
  byId("review-apply").setAttribute("aria-disabled", "false");
}

// The settings changed elsewhere: field by field, what they were, are and would be.
export function showConflict(fields, draft, latest) {
  showParts("review-conflict");
  const rows = fields.map((field) => {
    const row = document.createElement("tr");
    const cells = [
      settingName(field),
      valueWords(field, valueAt(draft.base.document, field)),
      valueWords(field, valueAt(latest.document, field)),
      draft.has(field) ? valueWords(field, draft.valueOf(field, latest)) : "(not changed)",
    ];
    row.append(...cells.map((text, index) => tableCell(text, index === 0 ? "th" : "td")));
    return row;
  });
  if (rows.length === 0) {
    const row = document.createElement("tr");
    row.append(tableCell("None of the settings on this page (the zone list, say)", "td"));
    row.firstChild.colSpan = 4;
    rows.push(row);
  }
  byId("review-conflict-rows").replaceChildren(...rows);
  showReviewStatus("Review your changes again on the new settings before applying them.", "failed");
  showButtons({ apply: false, replan: true });
  byId("review-conflict-title").focus(); // the Apply button that had it is gone
}

// A change that failed after some of its steps: what was done, the failed step
// as partly done when it changed something (with what it changed) or else as
// not done, the steps not done, and what to do next. remaining: the edits of
// the draft that the settings do not hold yet.
export function showPartial(answer, message, remaining) {
  showParts("review-partial");
  const partly = answer.partly_done === true;
  byId("review-partial-title").textContent = partly ? "Partly done" : "Stopped half-way";
  byId("review-partial-intro").textContent = partly
    ? "A step failed after it had changed something: what it changed stands."
    : "Applying stopped at a step that failed before it changed anything.";
  const failed = stepItem(answer.failed);
  failed.classList.add("failed");
  const why = document.createElement("p");
  why.className = "failure";
  why.textContent = `This step failed: ${message}`;
  failed.append(why);
  byId("review-done").replaceChildren(...listOrNothing(answer.done));
  byId("review-partly-done-part").hidden = !partly;
  byId("review-partly-done").replaceChildren(...(partly ? [failed] : []));
  const notDone = answer.not_done.map(stepItem);
  byId("review-not-done").replaceChildren(...(partly ? notDone : [failed, ...notDone]));
  byId("review-not-done-part").hidden = partly && notDone.length === 0;
  const changed = answer.changed ?? [];
  byId("review-changed-part").hidden = changed.length === 0;
  byId("review-changed").replaceChildren(
    ...changed.map(({ field, before, after }) => listItem(changeWords(field, before, after))),
  );
  byId("review-log-part").hidden = !answer.log;
  byId("review-log").textContent = answer.log ?? "";
  byId("review-next").textContent = nextWords(answer, remaining);
  const kept = remaining > 0 ? " Your remaining changes are kept." : "";
  showReviewStatus(`Nothing that was done has been undone.${kept}`, "failed");
  showButtons({ apply: false, replan: remaining > 0 });
  byId("review-partial-title").focus();
}

// What a person does after a failed apply: start again what does not run, or
// review the edits that are left.
function nextWords(answer, remaining) {
  const notRunning = (answer.not_running ?? []).map((daemon) => `the ${daemonName(daemon)}`);
  const troubled = notRunning.length > 0 || (answer.document && daemonTroubles(answer.document).length > 0);
  const words = [];
  if (notRunning.length > 0) {
    const names = notRunning.join(" and ");
    words.push(`${names[0].toUpperCase()}${names.slice(1)} ${notRunning.length > 1 ? "do" : "does"} not run.`);
  }
  if (troubled) {
    const log = answer.log ? " (the log above may tell it)" : "";
    words.push(`Mend the cause${log}, then go back to the settings, where the page offers to put it right.`);
  } else if (remaining > 0) {
    words.push("Mend what made the step fail, then review your remaining changes again.");
  } else {
    words.push("Mend what made the step fail, then make the change again.");
  }
  return words.join(" ");
}

// retry: the failure may pass, and "Try again" asks once more.
export function showReviewFailure(message, { retry = false } = {}) {
  showReviewStatus(message, "failed");
  showButtons({ apply: false, replan: false, retry });
  byId(retry ? "review-retry" : "review-close").focus();
}

export function showReviewStatus(text, kind) {
  const status = byId("review-status");
  status.textContent = text;
  status.className = kind;
}

// Marks the dialog busy while the changes are applied.
export function setApplying(applying) {
  const dialog = byId("review-dialog");
  dialog.setAttribute("aria-busy", applying ? "true" : "false");
  for (const button of dialog.querySelectorAll("button")) {
    button.disabled = applying;
  }
  if (applying) {
    showReviewStatus("Applying…", "busy");
  }
}

function showChangeList(draft) {
  const items = [...draft.edits.keys()].map((field) => {
    const item = document.createElement("li");
    const from = valueWords(field, valueAt(draft.base.document, field));
    const to = valueWords(field, draft.edits.get(field));
    item.textContent = from === to ? askedAgainWords(draft) : `${settingName(field)}: ${from} → ${to}`;
    return item;
  });
  byId("review-change-list").replaceChildren(...items);
}

// The AppleTalk switch asked for as it stands: what that is for.
function askedAgainWords(draft) {
  if (draft.heals()) {
    return `Put right: ${daemonTroubles(draft.base.document).join(" ")}`;
  }
  return "AFP server: restarted in the new zone";
}

// One step: its sentence, what it ends and starts, the files it changes; a step
// that disconnects users is marked as the restart it is.
function stepItem(step) {
  const item = document.createElement("li");
  const sentence = document.createElement("p");
  sentence.className = "sentence";
  sentence.textContent = step.sentence;
  item.append(sentence);
  item.classList.toggle("restart", step.disconnects_users);
  if (step.disconnects_users || step.ends.length > 0 || step.starts.length > 0) {
    const restart = document.createElement("p");
    restart.className = "programs";
    restart.textContent = restartWords(step);
    item.append(restart);
  }
  if (step.files.length > 0) {
    const files = document.createElement("p");
    files.className = "files";
    files.append("Files changed: ");
    step.files.forEach((file, index) => {
      const code = document.createElement("code");
      code.textContent = file;
      files.append(...(index > 0 ? [", ", code] : [code]));
    });
    item.append(files);
  }
  return item;
}

// What a restart ends and starts; the loss of connections said once, where the
// step's own sentence does not say it.
function restartWords(step) {
  const words = [];
  if (step.ends.length > 0) {
    words.push(`Ends ${step.ends.join(", ")}.`);
  }
  if (step.starts.length > 0) {
    words.push(`Starts ${step.starts.join(", ")}.`);
  }
  if (step.disconnects_users && !/connected users are disconnected/i.test(step.sentence)) {
    words.push("Connected users are disconnected.");
  }
  return words.join(" ");
}

function listOrNothing(steps) {
  if (steps.length === 0) {
    const item = document.createElement("li");
    item.className = "nothing";
    item.textContent = "Nothing.";
    return [item];
  }
  return steps.map(stepItem);
}

function listItem(text) {
  const item = document.createElement("li");
  item.textContent = text;
  return item;
}

function tableCell(text, tag) {
  const cell = document.createElement(tag);
  if (tag === "th") {
    cell.scope = "row";
  }
  cell.textContent = text;
  return cell;
}

function showParts(...shown) {
  for (const part of PARTS) {
    byId(part).hidden = !shown.includes(part);
  }
}

function showButtons({ apply, replan, retry = false }) {
  byId("review-apply").hidden = !apply;
  byId("review-replan").hidden = !replan;
  byId("review-retry").hidden = !retry;
}
