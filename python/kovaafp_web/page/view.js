// The settings document and the event log, shown in the page's controls.

export const byId = (id) => document.getElementById(id);

export function showSettings(settings) {
  byId("quick-disconnect").checked = settings.quick_disconnect;

  const appletalk = settings.appletalk;
  byId("appletalk-enabled").checked = appletalk.enabled;
  byId("appletalk-running").textContent = appletalk.running
    ? "(the service runs)"
    : "(the service does not run)";
  showZones(appletalk.zones, appletalk.server_zone);

  const share = settings.time_machine.share;
  byId("time-machine-current").textContent = share === null ? "none" : share;
  byId("time-machine-share").value = share ?? "";
  byId("time-machine-remove").disabled = share === null;

  byId("bonjour-enabled").checked = settings.bonjour.enabled;
}

// The zone list in file order with its marks; the server's zone selected, kept
// even when no interface lists it, so that showing the page changes nothing.
function showZones(zones, serverZone) {
  const picker = byId("zone");
  const options = [new Option("(no zone)", "")];
  for (const zone of zones) {
    const marks = [zone.current ? "current" : "", zone.first ? "first" : ""].filter(Boolean);
    const label = marks.length ? `${zone.name} (${marks.join(", ")})` : zone.name;
    options.push(new Option(label, zone.name));
  }
  if (serverZone !== "" && !zones.some((zone) => zone.name === serverZone)) {
    options.push(new Option(`${serverZone} (current, not in the zone list)`, serverZone));
  }
  picker.replaceChildren(...options);
  picker.value = serverZone;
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
  const retrying = document.activeElement === byId("retry");
  byId("no-token").hidden = true;
  byId("load-failed").hidden = true;
  byId("settings").hidden = false;
  if (retrying) {
    byId("quick-disconnect").focus(); // the button that had the focus is gone
  }
}

// The settings could not be read: why, and a way to try again.
export function showLoadFailed(reason) {
  byId("no-token").hidden = true;
  showStatus(`The settings could not be read. ${reason}`, "failed");
  byId("load-failed").hidden = false;
}

// Marks a group busy while its call runs: its controls are disabled meanwhile.
export function setBusy(group, busy) {
  group.setAttribute("aria-busy", busy ? "true" : "false");
  for (const control of group.querySelectorAll("input, select, button")) {
    control.disabled = busy;
  }
}
