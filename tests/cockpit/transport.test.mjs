// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The Cockpit transport as the web page's modules use it, without a browser or
// root: the installed package holds every module the page imports, with every
// name it imports (so the web page cannot move ahead of the transport unseen),
// and api.js/watch.js keep the web page's deadlines and failures over a
// scripted cockpit.channel.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { afterEach, beforeEach, describe, test } from "node:test";
import { pathToFileURL } from "node:url";

const packageFolder = process.env.KOVAAFP_COCKPIT_PACKAGE;
// The page's scripts as index.html loads them: they run at once, so they are read, not imported.
const ENTRY_SCRIPTS = ["access.js", "main.js"];

const moduleUrl = (name) => pathToFileURL(path.join(packageFolder, name)).href;

// { imported module: { importer: [names] } } for every module reached from the entries.
function importedNames() {
  const wanted = {};
  const pending = [...ENTRY_SCRIPTS];
  const seen = new Set();
  while (pending.length > 0) {
    const importer = pending.shift();
    if (seen.has(importer)) {
      continue;
    }
    seen.add(importer);
    if (!fs.existsSync(path.join(packageFolder, importer))) {
      continue; // told as not installed
    }
    const text = fs.readFileSync(path.join(packageFolder, importer), "utf8");
    for (const [, names, imported] of text.matchAll(/import\s*\{([^}]*)\}\s*from\s*"\.\/([\w.]+)"/g)) {
      wanted[imported] ??= {};
      wanted[imported][importer] = names.split(",").map((name) => name.trim()).filter(Boolean);
      pending.push(imported);
    }
  }
  return wanted;
}

describe("the installed package", { skip: packageFolder ? false : "KOVAAFP_COCKPIT_PACKAGE is not set" }, () => {
  test("holds every module the page imports, each with every name imported from it", async () => {
    const wanted = importedNames();
    assert.ok(wanted["api.js"]?.["main.js"]?.includes("NoAnswer"), "the walk reads main.js's imports");
    const uninstalled = Object.entries(wanted)
      .filter(([imported]) => !fs.existsSync(path.join(packageFolder, imported)))
      .map(([imported, importers]) => `${imported} (imported by ${Object.keys(importers).join(", ")})`);
    assert.deepEqual(uninstalled, [], "modules the page imports are not installed");
    const missing = [];
    for (const [imported, importers] of Object.entries(wanted)) {
      const exported = await import(moduleUrl(imported));
      for (const [importer, names] of Object.entries(importers)) {
        for (const name of names.filter((name) => !(name in exported))) {
          missing.push(`${importer} imports ${name} from ${imported}, which does not export it`);
        }
      }
    }
    assert.deepEqual(missing, []);
  });

  test("the failures are one set of classes, whichever module a page takes them from", async () => {
    const failures = await import(moduleUrl("failures.js"));
    const transport = await import(moduleUrl("api.js"));
    for (const name of ["CallFailed", "NoAnswer", "TokenMissing"]) {
      assert.equal(transport[name], failures[name], name);
    }
  });
});

// --- the transport over a scripted helper --------------------------------------------------

// A clock the test moves: the transport's deadlines and pauses are setTimeout's.
class FakeClock {
  constructor() {
    this.now = 0;
    this.timers = new Map();
    this.lastId = 0;
    this.real = { setTimeout: globalThis.setTimeout, clearTimeout: globalThis.clearTimeout };
    globalThis.setTimeout = (callback, milliseconds = 0) => {
      this.timers.set(++this.lastId, { at: this.now + milliseconds, callback });
      return this.lastId;
    };
    globalThis.clearTimeout = (id) => this.timers.delete(id);
  }

  // Runs, in order, every timer due within milliseconds, letting promises settle between.
  async advance(milliseconds) {
    const end = this.now + milliseconds;
    for (;;) {
      await settle();
      const due = [...this.timers].filter(([, timer]) => timer.at <= end).sort((a, b) => a[1].at - b[1].at);
      if (due.length === 0) {
        break;
      }
      const [id, timer] = due[0];
      this.timers.delete(id);
      this.now = timer.at;
      timer.callback();
    }
    this.now = end;
    await settle();
  }

  end() {
    Object.assign(globalThis, this.real);
  }
}

async function settle() {
  for (let turn = 0; turn < 20; turn += 1) {
    await Promise.resolve();
  }
  await new Promise((resolve) => setImmediate(resolve));
}

// cockpit.channel() as the bridge gives it: what the page sends is handed to
// answer(request, channel), which may reply with lines or close the channel. The
// user is in the kovaafp group unless groups says otherwise; admin is whether
// administrative access is on.
class ScriptedCockpit {
  constructor(answer, { groups = ["kovaafp"], admin = false } = {}) {
    this.answer = answer;
    this.channels = [];
    this.groups = groups;
    this.admin = admin;
  }

  async user() {
    return { name: "tester", groups: this.groups };
  }

  permission() {
    return { allowed: this.admin, addEventListener() {} };
  }

  channel(options) {
    const listeners = { message: [], close: [] };
    const channel = {
      options,
      closed: false,
      addEventListener: (type, listener) => listeners[type].push(listener),
      send: (data) => this.answer(JSON.parse(data), channel),
      reply: (line) => listeners.message.forEach((listener) => listener({}, `${JSON.stringify(line)}\n`)),
      close: (problem = null) => {
        if (!channel.closed) {
          channel.closed = true;
          listeners.close.forEach((listener) => listener({}, problem ? { problem } : {}));
        }
      },
    };
    this.channels.push(channel);
    return channel;
  }

  message(options) {
    return options.problem ?? "closed";
  }
}

const answered = (request, result) => ({ v: 1, id: request.id, ok: true, result });
const refused = (request, error) => ({ v: 1, id: request.id, ok: false, error });
const BUSY_CALL = { function: "KOVAAppleZoneListGet", result: -1, last_error: 0x0e05, message: "the zone list is locked" };
const UNREADABLE = {
  part: "time_machine", function: "KOVAAFPTimeMachineGet", result: -1, last_error: 0x0e01,
  message: "KOVAAFPTimeMachineGet failed: the stored share is not UTF-8",
};
const PARTS = { quick_disconnect: false, time_machine: null, unreadable: [UNREADABLE] };

describe("the transport", { skip: packageFolder ? false : "KOVAAFP_COCKPIT_PACKAGE is not set" }, () => {
  let clock;
  let api;
  let failures;
  beforeEach(async () => {
    clock = new FakeClock();
    globalThis.fetch = async () => {
      throw new Error("no manifests here"); // the package's default socket
    };
    api = await import(moduleUrl("api.js"));
    failures = await import(moduleUrl("failures.js"));
  });
  afterEach(() => {
    clock.end();
    delete globalThis.cockpit;
    delete globalThis.fetch;
  });

  // (what the helper does, the call, what the page is told)
  const FAILURES = [
    ["never answers a read", (request) => {}, () => api.readSettings(),
      { kind: "NoAnswer", status: 0, transient: true, message: "The back end did not answer within 20 s." }],
    ["never answers an apply within the read's deadline, then does", (request, channel) =>
      clock.timers.set(-1, { at: 30000, callback: () => channel.reply(answered(request, { done: [] })) }),
      () => api.applyChanges({ quick_disconnect: true }, "r1"), { result: { done: [] } }],
    ["never answers an apply", (request) => {}, () => api.applyChanges({ quick_disconnect: true }, "r1"),
      { kind: "NoAnswer", status: 0, transient: true, message: "The back end did not answer within 60 s." }],
    ["is busy with a lock", (request, channel) =>
      channel.reply(refused(request, { kind: "busy", message: "x", error: BUSY_CALL })), () => api.readSettings(),
      { kind: "CallFailed", status: 503, transient: true,
        message: "The back end cannot answer now (the zone list is locked): try again." }],
    ["is gone", (request, channel) => channel.close("not-found"), () => api.call("GET", "events?limit=5"),
      { kind: "CallFailed", status: 0, transient: true,
        message: "The settings service kovaafp-helper cannot be reached: is it running?" }],
    ["refuses a value", (request, channel) =>
      channel.reply(refused(request, { kind: "refused", message: "x", field: "appletalk.server_zone", reason: "too long" })),
      () => api.call("POST", "afp/plan", {}),
      { kind: "CallFailed", status: 422, transient: false, message: "Not accepted: appletalk.server_zone: too long" }],
  ];
  for (const [what, helper, callIt, expected] of FAILURES) {
    test(`a helper that ${what}`, async () => {
      const cockpit = new ScriptedCockpit(helper);
      globalThis.cockpit = cockpit;
      const outcome = callIt().then((result) => ({ result }), (failure) => ({ failure }));
      await clock.advance(120000);
      const { result, failure } = await outcome;
      if (expected.result) {
        assert.deepEqual(result, expected.result);
        return;
      }
      assert.ok(failure instanceof failures.CallFailed, String(failure));
      assert.equal(failure.constructor.name, expected.kind);
      assert.deepEqual(
        { status: failure.status, transient: failure.transient, message: failure.message },
        { status: expected.status, transient: expected.transient, message: expected.message },
      );
      assert.ok(cockpit.channels.every((channel) => channel.closed), "every channel is closed");
    });
  }

  // (who, the channel the transport opens)
  const CHANNELS = [
    ["a member of the group", { groups: ["users", "kovaafp"] },
      { payload: "stream", unix: "/run/kovaafp/helper.sock", superuser: "try" }],
    ["a user with administrative access", { groups: [], admin: true },
      { payload: "stream", unix: "/run/kovaafp/helper.sock", superuser: "try" }],
    ["a user without rights", { groups: ["users"] },
      { payload: "stream", spawn: ["kovaafp-helper", "--stdio", "--read-only"], err: "message" }],
  ];
  for (const [who, rights, expected] of CHANNELS) {
    test(`${who} reads the settings over ${expected.unix ? "the socket" : "a read-only helper of their own"}`, async () => {
      const cockpit = new ScriptedCockpit((request, channel) =>
        channel.reply(answered(request, { revision: "r1", document: {} })), rights);
      globalThis.cockpit = cockpit;
      assert.deepEqual(await api.readSettings(), { document: {}, revision: "r1" });
      assert.deepEqual(cockpit.channels.map((channel) => channel.options), [expected]);
    });
  }

  test("a document with a part that cannot be read comes with it named and no revision", async () => {
    globalThis.cockpit = new ScriptedCockpit((request, channel) =>
      channel.reply(answered(request, { revision: null, document: PARTS })));
    assert.deepEqual(await api.readSettings(), { document: PARTS, revision: "" });
  });

  test("the watch tells reached, each event, a loss, and is taken again", async () => {
    const { watchSettings } = await import(moduleUrl("watch.js"));
    const told = [];
    const cockpit = new ScriptedCockpit((request, channel) => {
      if (cockpit.channels.length === 2) {
        return; // the second helper takes the watch and says nothing
      }
      channel.reply(answered(request, { watch: true }));
      channel.reply({ v: 1, id: request.id, event: "settings", data: { revision: "r1", document: {} } });
      channel.reply({ v: 1, id: request.id, event: "failure", data: { error: BUSY_CALL, unreadable: [UNREADABLE] } });
    });
    globalThis.cockpit = cockpit;
    const handler = (name) => (value) => told.push([name, value]);
    const stop = watchSettings({
      settings: handler("settings"), failure: handler("failure"), lost: handler("lost"),
      reached: handler("reached"), tokenMissing: handler("tokenMissing"),
    });
    await clock.advance(0);
    cockpit.channels[0].close("disconnected");
    await clock.advance(2000 + 20000); // opened again after 2 s, silent for the deadline
    await clock.advance(2000); // and again: this one answers
    stop();
    await clock.advance(10000);

    assert.deepEqual(told, [
      ["reached", undefined],
      ["settings", { revision: "r1", document: {} }],
      ["failure", { error: BUSY_CALL, unreadable: [UNREADABLE] }],
      ["lost", "The settings service kovaafp-helper cannot be reached: is it running? (disconnected)"],
      ["lost", "The back end did not answer within 20 s."],
      ["reached", undefined],
      ["settings", { revision: "r1", document: {} }],
      ["failure", { error: BUSY_CALL, unreadable: [UNREADABLE] }],
    ]);
    assert.equal(cockpit.channels.length, 3, "no channel is opened after the stop");
    assert.ok(cockpit.channels.every((channel) => channel.closed));
  });
});
