// The settings page: shows the settings and sends each change to the back end.

import {
  CallFailed,
  NO_TOKEN_GIVEN,
  TokenMissing,
  call,
  hasToken,
  takeTokenFromAddress,
} from "./api.js";
import { describeChanges, describeServerName } from "./changes.js";
import {
  byId,
  setBusy,
  showEvents,
  showSettings,
  showSettingsArea,
  showLoadFailed,
  showStatus,
  showTokenMissing,
} from "./view.js";

const EVENT_COUNT = 20;

let shownSettings = null;

function start() {
  connectControls();
  // A token added to the address later (the notice asks for it) is taken as at load.
  window.addEventListener("hashchange", () => {
    if (takeTokenFromAddress()) {
      load();
    }
  });
  byId("retry").addEventListener("click", load);
  takeTokenFromAddress();
  load();
}

async function load() {
  if (!hasToken()) {
    showTokenMissing(NO_TOKEN_GIVEN);
    return;
  }
  showStatus("Reading the settings…", "busy");
  try {
    shownSettings = await call("GET", "afp");
  } catch (failure) {
    if (failure instanceof CallFailed) {
      showLoadFailed(failure.message);
    } else {
      report(failure);
    }
    return;
  }
  showSettings(shownSettings);
  showSettingsArea();
  showStatus("", "");
  await refreshEvents();
}

function connectControls() {
  onChange("quick-disconnect", "afp-server", (on) => ["PUT", "afp/quick-disconnect", { on }]);
  onChange("bonjour-enabled", "bonjour", (enabled) => ["PUT", "bonjour", { enabled }]);

  byId("appletalk").addEventListener("submit", (event) => {
    event.preventDefault();
    const enabled = byId("appletalk-enabled").checked;
    const zone = byId("zone").value;
    change("appletalk", "Applying AppleTalk", ["PUT", "afp/appletalk", { enabled, zone }]);
  });
  byId("server-zone-only").addEventListener("click", () => {
    const zone = byId("zone").value;
    change("appletalk", "Changing the zone", ["PUT", "afp/server-zone", { zone }], describeServerName);
  });

  byId("time-machine").addEventListener("submit", (event) => {
    event.preventDefault();
    const share = byId("time-machine-share").value;
    change("time-machine", "Applying", ["POST", "afp/apply", { time_machine_share: share }]);
  });
  byId("time-machine-remove").addEventListener("click", () => {
    change("time-machine", "Removing the share", ["PUT", "afp/time-machine", { share: null }]);
  });

  byId("events-refresh").addEventListener("click", refreshEvents);
}

// A switch that sends its new position at once.
function onChange(switchId, groupId, request) {
  const control = byId(switchId);
  control.addEventListener("change", () => {
    const label = document.querySelector(`label[for="${switchId}"]`).textContent;
    change(groupId, `Switching ${label} ${control.checked ? "on" : "off"}`, request(control.checked));
  });
}

// One change: the group busy meanwhile, then what changed or why it failed;
// alsoSays adds what the document cannot show, from the document after.
async function change(groupId, doing, [method, path, body], alsoSays = () => "") {
  const group = byId(groupId);
  // A control that is disabled loses the focus: it is given back afterwards, so
  // that the keyboard goes on from where it was.
  const focused = document.activeElement;
  setBusy(group, true);
  showStatus(`${doing}…`, "busy");
  try {
    const answer = await call(method, path, body);
    const changes = describeChanges(shownSettings, answer);
    shownSettings = answer;
    showSettings(answer);
    const also = alsoSays(answer);
    if (changes.length > 0 || also) {
      const done = changes.length > 0 ? `Done. ${changes.join("; ")}.` : "Done.";
      showStatus(also ? `${done} ${also}` : done, "ok");
    } else if (answer.changed === false) {
      showStatus("Done: Bonjour was so already; nothing changed.", "ok");
    } else {
      showStatus("Done: the settings were so already; nothing changed.", "ok");
    }
  } catch (failure) {
    report(failure);
  } finally {
    setBusy(group, false);
    showSettings(shownSettings); // the controls back to what is stored
    if (group.contains(focused) && !focused.disabled) {
      focused.focus();
    }
  }
  await refreshEvents();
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
    showTokenMissing(failure.message);
  } else if (failure instanceof CallFailed) {
    showStatus(failure.message, "failed");
  } else {
    showStatus(`The page failed: ${failure}`, "failed");
  }
}

start();
