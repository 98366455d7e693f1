// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Who may change the settings here: a user with administrative access turned on
// or a member of the kovaafp group. Anyone else sees them and cannot edit them;
// the helper refuses their changes whatever this page shows.

import { mayChange, userRights } from "./rights.js";

export function notPermittedText(userName) {
  return `The user ${userName} is not permitted to change the AFP settings`;
}

// The controls that change something; the event log's refresh stays usable.
const EDITING_PARTS = ["#settings form", "#draft-bar"];

function showAccess(allowed, userName) {
  const notice = document.getElementById("not-permitted");
  notice.hidden = allowed;
  document.getElementById("not-permitted-text").textContent = allowed ? "" : notPermittedText(userName);
  // inert, not disabled: the page's modules set disabled themselves as the draft changes.
  for (const part of document.querySelectorAll(EDITING_PARTS.join(", "))) {
    part.inert = !allowed;
    part.classList.toggle("read-only", !allowed);
  }
}

async function start() {
  showAccess(false, "");
  document.getElementById("not-permitted").hidden = true; // no notice before it is known
  const rights = await userRights();
  const update = () => showAccess(mayChange(rights), rights.user.name);
  rights.admin.addEventListener("changed", update);
  update();
}

start();
