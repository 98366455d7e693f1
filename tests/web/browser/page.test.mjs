// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The settings page in Debian's chromium, over a sandbox and the real back end:
// what a person sees and does.
//
// The controls are worked with the keyboard; what applying a draft does to the
// sandbox's files is compared with the kovaafp command's on a twin sandbox.
// Changes made elsewhere come from the command or from a second page. Screenshots
// of each state go to KOVAAFP_WEB_SCREENSHOTS (default: web-screenshots in the
// build folder).

import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";

const repository = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const build = path.resolve(process.env.KOVAAFP_BUILD ?? path.join(repository, "build"));
const screenshots = process.env.KOVAAFP_WEB_SCREENSHOTS ?? path.join(build, "web-screenshots");
const python = "/usr/bin/python3";
const sandboxTool = path.join(repository, "tests/web/web_sandbox.py");
const kovaafpCommand = path.join(build, "bin/kovaafp");
const SERVER_START_MS = 20000;
const SERVER_STOP_MS = 10000;
// The page's deadlines, as it tells them: a read, an apply, a silent watch.
const READ_DEADLINE_MS = 20000;
const APPLY_DEADLINE_MS = 60000;
const WATCH_SILENCE_MS = 35000;
// Tall enough for the review dialog to show whole in its screenshots.
const VIEWPORT = { width: 1280, height: 1000 };

// --- the sandbox and the server ----------------------------------------------------------

class Sandbox {
  constructor(root) {
    this.root = root;
  }

  static make(root) {
    execFileSync(python, [sandboxTool, "make", root], { stdio: "inherit" });
    return new Sandbox(root);
  }

  read(relative) {
    return fs.readFileSync(path.join(this.root, relative));
  }

  append(relative, text) {
    fs.appendFileSync(path.join(this.root, relative), text);
  }

  // The settings files, by path: to show that nothing changed.
  files() {
    const files = {};
    for (const folder of ["etc", "usr/kova/etc"]) {
      for (const entry of fs.readdirSync(path.join(this.root, folder), { recursive: true })) {
        const file = path.join(folder, entry);
        if (!path.basename(file).startsWith(".") && fs.statSync(path.join(this.root, file)).isFile()) {
          files[file] = this.read(file).toString("latin1");
        }
      }
    }
    return files;
  }

  // The running daemons' pids by name, from their pid files.
  pids() {
    const running = {};
    for (const name of ["afpd", "atalkd"]) {
      try {
        const pid = fs.readFileSync(path.join(this.root, "run", `${name}.pid`), "utf8").trim();
        if (fs.readFileSync(`/proc/${pid}/comm`, "utf8").trim() === name) {
          running[name] = Number(pid);
        }
      } catch {
        // not running
      }
    }
    return running;
  }

  // The kovaafp command over this sandbox.
  command(...words) {
    execFileSync(kovaafpCommand, ["--root", this.root, ...words], {
      env: { ...process.env, LD_LIBRARY_PATH: path.join(build, "lib") },
    });
  }

  end() {
    execFileSync(python, [sandboxTool, "end", this.root]);
  }
}

// The files of sandbox are byte for byte those the kovaafp command left in twin.
function assertSameAsCommand(sandbox, twin, ...files) {
  for (const file of files) {
    assert.equal(sandbox.read(file).toString("latin1"), twin.read(file).toString("latin1"), file);
  }
}

async function startServer(sandbox, work) {
  const child = spawn(python, [sandboxTool, "serve", sandbox.root, work], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  const collect = (chunk) => {
    output += chunk;
  };
  child.stdout.on("data", collect);
  child.stderr.on("data", collect);
  const deadline = Date.now() + SERVER_START_MS;
  while (Date.now() < deadline && child.exitCode === null) {
    const announced = output.match(/kovaafp-web: open (http:\/\/\S+?\/)#token=/);
    if (announced && (await answers(announced[1]))) {
      const token = fs.readFileSync(path.join(work, "token"), "utf8").trim();
      return {
        url: announced[1],
        token,
        // Stopped, it takes connections (the kernel queues them) and answers none.
        pause: () => child.kill("SIGSTOP"),
        resume: () => child.kill("SIGCONT"),
        // Let go on first if stopped, or the SIGTERM would wait; resolves once it is gone.
        stop: () => {
          child.kill("SIGCONT");
          child.kill("SIGTERM");
          return exited(child, SERVER_STOP_MS);
        },
        output: () => output,
      };
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  child.kill("SIGKILL");
  throw new Error(`kovaafp-web did not start:\n${output}`);
}

async function exited(child, milliseconds) {
  if (child.exitCode !== null || child.signalCode !== null) {
    return;
  }
  const timer = setTimeout(() => child.kill("SIGKILL"), milliseconds);
  await new Promise((resolve) => child.once("exit", resolve));
  clearTimeout(timer);
}

async function answers(url) {
  try {
    return (await fetch(url)).ok;
  } catch {
    return false;
  }
}

// A sandbox, the server over it and a page: made for one test, ended after it.
async function openSettings(browser, { prepare = () => {} } = {}) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "kovaafp-web-page-"));
  const sandbox = Sandbox.make(path.join(work, "root"));
  let server;
  try {
    prepare(sandbox);
    server = await startServer(sandbox, work);
  } catch (failure) {
    sandbox.end(); // no daemon outlives a test that could not start
    throw failure;
  }
  const context = await browser.newContext({ viewport: VIEWPORT });
  await context.addInitScript(recordPhases);
  const page = await context.newPage();
  const pageErrors = [];
  page.on("pageerror", (error) => pageErrors.push(error.message));
  const refusedEvents = [];
  page.on("console", (message) => {
    if (message.type() === "error" && message.text().startsWith("The page refused")) {
      refusedEvents.push(message.text());
    }
  });
  const close = async () => {
    await context.close();
    await server.stop();
    sandbox.end();
    assert.deepEqual(pageErrors, [], "the page raised no script error");
    assert.deepEqual(refusedEvents, [], "the page made no transition that its table lacks");
  };
  return { work, sandbox, server, page, close };
}

// Run in the page before its scripts: every phase it shows on <body data-phase>
// is kept, however briefly it was shown.
function recordPhases() {
  window.phaseRecords = [];
  window.phaseObserver = new MutationObserver((records) => window.phaseRecords.push(...records));
  window.phaseObserver.observe(document, { subtree: true, attributeFilter: ["data-phase"], attributeOldValue: true });
}

// The phases the page has shown, in order, a phase that was entered again in a row told once.
async function phasesShown(page) {
  const shown = await page.evaluate(() => {
    const records = [...window.phaseRecords, ...window.phaseObserver.takeRecords()];
    return [...records.map((record) => record.oldValue).filter((phase) => phase !== null), document.body.dataset.phase];
  });
  return shown.filter((phase, index) => phase !== shown[index - 1]);
}

const phaseShown = (page, phase) => page.locator(`body[data-phase="${phase}"]`).waitFor();

async function showPage(page, server) {
  await page.goto(`${server.url}#token=${server.token}`);
  await page.locator("#settings").waitFor({ state: "visible" });
}

// A second page on the same server, as another administrator would open it.
async function secondPage(browser, server) {
  const context = await browser.newContext({ viewport: VIEWPORT });
  const page = await context.newPage();
  await showPage(page, server);
  return { page, close: () => context.close() };
}

// The whole page; a dialog as the window shows it, over the page it covers.
async function screenshot(page, name, { dialog = false } = {}) {
  fs.mkdirSync(screenshots, { recursive: true });
  await page.screenshot({ path: path.join(screenshots, `${name}.png`), fullPage: !dialog });
}

// The start script's faults of tests/support, run from the browser tests through a small tool.
const faultTool = path.join(repository, "tests/web/browser/start_script_fault.py");
const START_SCRIPT_FAULTS = JSON.parse(execFileSync(python, [faultTool, "list"], { encoding: "utf8" }));

function breakStartScript(sandbox, index) {
  execFileSync(python, [faultTool, "break", sandbox.root, String(index)]);
}

function restoreStartScript(sandbox) {
  execFileSync(python, [faultTool, "restore", sandbox.root]);
}

// A lock of the platform held by another process, as another writer would hold it.
async function holdLock(lockFile) {
  // One process that holds it until it is killed, so that killing it lets go.
  const hold = "import fcntl, sys, time\nlock = open(sys.argv[1], 'w')\nfcntl.flock(lock, fcntl.LOCK_EX)\n" +
    "print('held', flush=True)\ntime.sleep(60)\n";
  const holder = spawn(python, ["-c", hold, lockFile], { stdio: ["ignore", "pipe", "inherit"] });
  await new Promise((resolve, reject) => {
    holder.stdout.once("data", resolve);
    holder.once("exit", () => reject(new Error(`flock ${lockFile} ended`)));
  });
  return holder;
}

async function releaseLock(holder) {
  holder.kill("SIGKILL");
  await exited(holder, SERVER_STOP_MS);
}

// The settings document, read as any API client would.
async function documentOf(server) {
  const response = await fetch(`${server.url}api/v1/afp`, { headers: { Authorization: `Bearer ${server.token}` } });
  assert.equal(response.status, 200);
  return response.json();
}

// The back end's plan of a desired document, asked as any API client would.
async function planOf(server, desired) {
  const response = await fetch(`${server.url}api/v1/afp/plan`, {
    method: "POST",
    headers: { Authorization: `Bearer ${server.token}`, "Content-Type": "application/json" },
    body: JSON.stringify(desired),
  });
  assert.equal(response.status, 200);
  return response.json();
}

// --- the keyboard ------------------------------------------------------------------------

async function focusedId(page) {
  return page.evaluate(() => document.activeElement?.id);
}

// Tabs (forward, or back with "Shift+Tab") until the control with this id has the focus.
async function tabTo(page, id, key = "Tab") {
  for (let presses = 0; presses < 30; presses++) {
    if ((await focusedId(page)) === id) {
      return;
    }
    await page.keyboard.press(key);
  }
  throw new Error(`#${id} cannot be reached with ${key}`);
}

async function statusText(page, id = "status") {
  return (await page.locator(`#${id}`).textContent()).trim();
}

// --- the draft, its review and applying it -------------------------------------------------

const reviewButton = (page) => page.locator("#review");
const dialog = (page) => page.locator("#review-dialog");

async function openReviewWithKeyboard(page) {
  await tabTo(page, "review");
  await page.keyboard.press("Enter");
}

// Opens the review (with the keyboard unless open says otherwise); resolves
// with the plan the back end answered, once the dialog shows it.
async function review(page, open = openReviewWithKeyboard) {
  const planned = page.waitForResponse((response) => response.url().endsWith("/api/v1/afp/plan"));
  await open(page);
  const answer = await planned;
  await page.locator("#review-status:not(.busy)").waitFor();
  return answer;
}

// Applies the plan shown, with the keyboard; resolves with the PATCH's response.
async function applyReviewed(page) {
  const answered = page.waitForResponse(
    (response) => response.url().endsWith("/api/v1/afp") && response.request().method() === "PATCH",
  );
  await tabTo(page, "review-apply");
  await page.keyboard.press("Enter");
  const response = await answered;
  await page.waitForFunction(() => document.querySelector('#review-dialog[aria-busy="true"]') === null);
  return response;
}

async function reviewAndApply(page) {
  await review(page);
  const response = await applyReviewed(page);
  assert.equal(response.status(), 200, await response.text());
  await dialog(page).waitFor({ state: "hidden" });
  return response;
}

// The texts of a list of steps in the dialog, one per step: its sentence.
async function sentences(page, listId) {
  return page.locator(`#${listId} > li .sentence`).allTextContents();
}

const sentencesOf = (steps) => steps.map((step) => step.sentence);

// --- the tests ---------------------------------------------------------------------------

describe("the settings page", () => {
  let browser;

  before(async () => {
    // Debian's chromium; Playwright itself adds --no-sandbox where it must (as root).
    browser = await chromium.launch({ executablePath: "/usr/bin/chromium" });
  });

  after(async () => {
    await browser?.close();
  });

  test("shows the sandbox's settings, every control labelled", async () => {
    const { page, server, close } = await openSettings(browser);
    try {
      await showPage(page, server);
      assert.equal(await page.getByRole("switch", { name: "Quick disconnect" }).isChecked(), false);
      assert.equal(await page.getByRole("switch", { name: "AppleTalk" }).isChecked(), true);
      assert.equal(await page.getByRole("switch", { name: "Bonjour" }).isChecked(), false);
      const zones = page.getByRole("combobox", { name: "Zone of the AFP server" });
      assert.equal(await zones.inputValue(), "Engineering");
      assert.deepEqual(await zones.locator("option").allTextContents(), [
        "(no zone)", "Engineering (current, first)", "Sales", "Lab", "Marketing", "Support",
      ]);
      assert.equal(await page.locator("#time-machine-current").textContent(), "none");
      assert.match(await page.locator("#appletalk-running").textContent(), /the service runs/);
      assert.equal(await page.locator("#events li").textContent(), "No events yet.");
      assert.equal(await reviewButton(page).textContent(), "Review changes (0)");
      assert.equal(await reviewButton(page).isDisabled(), true);

      const unlabelled = await page.evaluate(() =>
        [...document.querySelectorAll("input, select")]
          .filter((control) => control.labels.length === 0)
          .map((control) => control.id),
      );
      assert.deepEqual(unlabelled, []);
      assert.equal(await statusText(page), "");
      assert.equal((await page.locator("#status").boundingBox()).height, 0, "the empty status line takes no room");

      // The keyboard goes through the controls in the order they are shown,
      // past the buttons that have nothing to act on yet.
      const order = [];
      for (let presses = 0; presses < 6; presses++) {
        await page.keyboard.press("Tab");
        order.push(await focusedId(page));
      }
      assert.deepEqual(order, [
        "quick-disconnect", "appletalk-enabled", "zone", "time-machine-share", "bonjour-enabled", "events-refresh",
      ]);
      await screenshot(page, "01-loaded");
    } finally {
      await close();
    }
  });

  test("the controls make a draft; applying it changes the sandbox as the command does", async () => {
    const { work, sandbox, server, page, close } = await openSettings(browser);
    const twin = Sandbox.make(path.join(work, "twin"));
    try {
      await showPage(page, server);
      const files = sandbox.files();

      await tabTo(page, "quick-disconnect");
      await page.keyboard.press("Space");
      await tabTo(page, "zone");
      await page.keyboard.press("ArrowDown");
      await page.keyboard.press("ArrowDown"); // Engineering → Sales → Lab
      await tabTo(page, "time-machine-share");
      await page.keyboard.type("TimeMachine");
      await page.keyboard.press("Enter"); // applies nothing: only the review does
      await tabTo(page, "bonjour-enabled");
      await page.keyboard.press("Space");
      await page.keyboard.press("Space"); // back as it was: no change
      assert.equal(await reviewButton(page).textContent(), "Review changes (3)");
      assert.match(await page.locator("#zone-mark").textContent(), /^Changed, not applied yet \(was Engineering\)/);
      assert.equal(await page.locator("#bonjour-enabled-mark").textContent(), "");
      assert.deepEqual(sandbox.files(), files, "nothing is applied while it is a draft");
      await screenshot(page, "02-draft");

      const planned = await review(page);
      assert.equal(planned.status(), 200);
      const plan = await planned.json();
      assert.equal(await focusedId(page), "review-title", "the focus moves into the dialog");
      assert.deepEqual(await sentences(page, "review-steps"), sentencesOf(plan.steps));
      const shownFiles = await page.locator("#review-steps .files code").allTextContents();
      assert.deepEqual(shownFiles, plan.steps.flatMap((step) => step.files));
      assert.ok(shownFiles.includes("/usr/kova/etc/afpd.conf"), shownFiles.join(" "));
      await screenshot(page, "03-review", { dialog: true });

      // Closed and opened again before the dialog has told that it closed: that
      // late news must not end the new review. Both in one task, so the order is sure.
      const reopened = await review(page, () =>
        page.evaluate(() => {
          document.getElementById("review-dialog").close();
          document.getElementById("review").click();
        }),
      );
      assert.equal(reopened.status(), 200);
      assert.deepEqual(await sentences(page, "review-steps"), sentencesOf(plan.steps));

      await page.keyboard.press("Escape");
      await dialog(page).waitFor({ state: "hidden" });
      assert.equal(await focusedId(page), "review", "the focus is back where the review was opened");
      assert.equal(await page.evaluate(() => document.activeElement.matches(":focus-visible")), true);
      assert.deepEqual(sandbox.files(), files, "a review closed applies nothing");

      const applied = await reviewAndApply(page);
      const answer = await applied.json();
      assert.deepEqual(sentencesOf(answer.done), sentencesOf(plan.steps), "the steps reviewed are the steps done");
      twin.command("disconnect-quick", "set", "on");
      twin.command("zone", "set", "Lab");
      twin.command("timemachine", "set", "TimeMachine");
      assertSameAsCommand(sandbox, twin, "etc/afp.conf", "usr/kova/etc/afpd.conf", "etc/kova/timemachine.conf");
      assert.equal(
        await statusText(page),
        "Done. Quick disconnect: off → on; Zone of the AFP server: Engineering → Lab; " +
          "Time Machine share: no share → TimeMachine. The AFP server's name is rewritten too: " +
          'it is now this machine\'s short host name followed by ":AFPServer@Lab".',
      );
      assert.equal(await reviewButton(page).textContent(), "Review changes (0)");
      assert.equal(await page.locator("#time-machine-current").textContent(), "TimeMachine");
      assert.equal(await page.locator("#zone-mark").textContent(), "");
      await screenshot(page, "05-applied");
    } finally {
      twin.end();
      await close();
    }
  });

  test("an AppleTalk change is reviewed as a restart, shows it is busy, then restarts the daemons", async () => {
    const { sandbox, server, page, close } = await openSettings(browser);
    try {
      await showPage(page, server);
      const first = sandbox.pids();
      assert.deepEqual(Object.keys(first).sort(), ["afpd", "atalkd"]);

      // A zone alone is announced from the server's next start, unless it is restarted now.
      await tabTo(page, "zone");
      await page.keyboard.press("ArrowDown"); // Engineering → Sales
      await tabTo(page, "server-restart");
      await page.keyboard.press("Space");
      assert.equal(await reviewButton(page).textContent(), "Review changes (2)");
      await review(page);
      assert.deepEqual(await sentences(page, "review-steps"), [
        'The AFP server is restarted in zone "Sales": connected users are disconnected.',
      ]);
      assert.equal(await page.locator("#review-steps li.restart").count(), 1);
      await screenshot(page, "03-review-restart", { dialog: true });
      await applyReviewed(page);
      const before = sandbox.pids();
      assert.notEqual(before.afpd, first.afpd, "afpd is restarted");
      assert.equal(before.atalkd, first.atalkd, "atalkd is left alone");
      assert.equal(await page.locator("#server-restart-row").isVisible(), false);

      await tabTo(page, "appletalk-enabled");
      await page.keyboard.press("Space");
      await review(page);
      const restart = page.locator("#review-steps li.restart");
      assert.ok((await restart.count()) > 0, "a restart is marked");
      assert.match(await restart.first().textContent(), /connected users are disconnected/i);

      // The request waits here until the busy state has been seen.
      let release;
      const held = new Promise((resolve) => {
        release = resolve;
      });
      await page.route("**/api/v1/afp", async (route) => {
        await held;
        await route.continue();
      });
      const switchedOff = applyReviewed(page);
      await page.locator('#review-dialog[aria-busy="true"]').waitFor();
      assert.equal(await page.locator("#review-apply").isDisabled(), true);
      assert.equal(await statusText(page, "review-status"), "Applying…");
      await page.keyboard.press("Escape"); // not while it applies: its outcome is shown here
      assert.equal(await dialog(page).isVisible(), true);
      await screenshot(page, "04-applying", { dialog: true });
      release();
      assert.equal((await switchedOff).status(), 200);
      await page.unroute("**/api/v1/afp");
      assert.match(await statusText(page), /AppleTalk: on → off/);
      assert.equal(sandbox.pids().atalkd, undefined, "atalkd is ended");

      await tabTo(page, "appletalk-enabled");
      await page.keyboard.press("Space");
      await reviewAndApply(page);
      const afterwards = sandbox.pids();
      assert.deepEqual(Object.keys(afterwards).sort(), ["afpd", "atalkd"]);
      assert.notEqual(afterwards.afpd, before.afpd);
      assert.notEqual(afterwards.atalkd, before.atalkd);
      assert.match(await page.locator("#appletalk-running").textContent(), /the service runs/);
    } finally {
      await close();
    }
  });

  test("an invalid zone is refused in the review and changes nothing", async () => {
    // A zone with a carriage return inside (a file once saved with old Mac line
    // ends): atalkd.conf can hold it, a server name cannot.
    const prepare = (sandbox) => sandbox.append("usr/kova/etc/atalkd.conf", "eth1 -zone Lab\rTwo\n");
    const { sandbox, server, page, close } = await openSettings(browser, { prepare });
    try {
      await showPage(page, server);
      const files = sandbox.files();
      const pids = sandbox.pids();
      await page.locator("#zone").selectOption("Lab\rTwo");
      const planned = await review(page);
      assert.equal(planned.status(), 422);
      // Refused by the value rules before any call, in their words.
      assert.match(
        await statusText(page, "review-status"),
        /^Not accepted: .*a zone cannot hold a double quote, blank, tab, carriage return/,
      );
      assert.equal(await page.locator("#review-apply").isVisible(), false, "nothing to apply");
      assert.equal(await focusedId(page), "review-close");
      await screenshot(page, "13-invalid-zone", { dialog: true });
      await page.keyboard.press("Enter");
      await dialog(page).waitFor({ state: "hidden" });
      assert.equal(await page.locator("#zone").inputValue(), "Lab\rTwo", "the draft is kept to be corrected");
      assert.deepEqual(sandbox.files(), files);
      assert.deepEqual(sandbox.pids(), pids);
    } finally {
      await close();
    }
  });

  test("a change another page applied first is shown field by field, and reviewed again", async () => {
    const { sandbox, server, page, close } = await openSettings(browser);
    const other = await secondPage(browser, server);
    try {
      await showPage(page, server);
      await page.locator("#zone").selectOption("Lab");
      await page.getByRole("switch", { name: "Quick disconnect" }).check();

      await other.page.locator("#zone").selectOption("Sales");
      await other.page.getByRole("switch", { name: "Bonjour" }).check();
      await reviewAndApply(other.page);
      await page.locator("#zone-mark.elsewhere").waitFor(); // seen by this page too

      await review(page);
      const refused = await applyReviewed(page);
      assert.equal(refused.status(), 412);
      const rows = await page.locator("#review-conflict-rows tr").evaluateAll((trs) =>
        trs.map((tr) => [...tr.cells].map((cell) => cell.textContent)),
      );
      assert.deepEqual(rows, [
        ["Zone of the AFP server", "Engineering", "Sales", "Lab"],
        ["Bonjour", "off", "on", "(not changed)"],
      ]);
      assert.equal(await focusedId(page), "review-conflict-title");
      assert.match(sandbox.read("usr/kova/etc/afpd.conf").toString(), /:AFPServer@Sales /, "nothing of this page applied");
      await screenshot(page, "06-conflict", { dialog: true });

      await tabTo(page, "review-replan");
      await page.keyboard.press("Enter");
      await page.locator("#review-apply").waitFor();
      assert.deepEqual(await page.locator("#review-change-list li").allTextContents(), [
        "Zone of the AFP server: Sales → Lab",
        "Quick disconnect: off → on",
      ]);
      assert.equal((await applyReviewed(page)).status(), 200);
      assert.match(sandbox.read("usr/kova/etc/afpd.conf").toString(), /:AFPServer@Lab /);
      assert.match(sandbox.read("etc/kova/units/bonjour.state").toString(), /enabled=yes/, "the other page's change stands");
      assert.equal(await page.getByRole("switch", { name: "Bonjour" }).isChecked(), true);
    } finally {
      await other.close();
      await close();
    }
  });

  test("a change made by the command shows at once, marked where the draft touches it", async () => {
    const { sandbox, server, page, close } = await openSettings(browser);
    try {
      await showPage(page, server);
      await tabTo(page, "time-machine-share");
      await page.keyboard.type("Mine");
      await tabTo(page, "bonjour-enabled");

      sandbox.command("bonjour", "on");
      sandbox.command("timemachine", "set", "Theirs");
      await page.locator("#bonjour-enabled:checked").waitFor(); // the draft does not touch it
      await page.locator("#time-machine-share-mark.elsewhere").waitFor();
      assert.equal(
        await page.locator("#time-machine-share-mark").textContent(),
        "Changed elsewhere since you started: now Theirs.",
      );
      assert.equal(await page.locator("#time-machine-share").inputValue(), "Mine", "the draft is kept");
      assert.equal(await page.locator("#time-machine-current").textContent(), "Theirs");
      // The last message of the watch holds the share, whether the two came in one or two.
      assert.match(await statusText(page), /^Changed elsewhere: .*Time Machine share: no share → Theirs/);
      assert.equal(await reviewButton(page).textContent(), "Review changes (1)");
      await screenshot(page, "07-changed-elsewhere");

      await review(page);
      const refused = await applyReviewed(page);
      assert.equal(refused.status(), 412, "a draft made on settings changed since is not applied");
      assert.equal(sandbox.read("etc/kova/timemachine.conf").toString().includes("afp_share=Theirs"), true);
    } finally {
      await close();
    }
  });

  test("a change that fails half-way says what was done, partly done and not done, and the heal keeps the rest", async () => {
    const prepare = (sandbox) => sandbox.command("appletalk", "apply", "no", "Engineering");
    const { sandbox, server, page, close } = await openSettings(browser, { prepare });
    const startScript = path.join(sandbox.root, "usr/kova/etc/rc.atalk");
    const script = fs.readFileSync(startScript);
    try {
      await showPage(page, server);
      const wanted = { quick_disconnect: true, "appletalk.enabled": true, "bonjour.enabled": true };
      await page.getByRole("switch", { name: "Quick disconnect" }).check();
      await page.getByRole("switch", { name: "AppleTalk" }).check();
      await page.getByRole("switch", { name: "Bonjour" }).check();
      fs.rmSync(startScript); // the start script cannot be run

      await review(page);
      const failed = await applyReviewed(page);
      assert.equal(failed.status(), 409);
      const answer = await failed.json();
      assert.ok(answer.failed && answer.done.length > 0 && answer.not_done.length > 0, JSON.stringify(answer));
      // The switch was stored before the script could not be run: partly done, not "not done".
      assert.equal(answer.partly_done, true, JSON.stringify(answer));
      assert.equal(await page.locator("#review-partial-title").textContent(), "Partly done");
      assert.deepEqual(await sentences(page, "review-done"), sentencesOf(answer.done));
      assert.deepEqual(await sentences(page, "review-partly-done"), sentencesOf([answer.failed]));
      assert.deepEqual(await sentences(page, "review-not-done"), sentencesOf(answer.not_done));
      assert.match(await page.locator("#review-partly-done li.failed").textContent(), /This step failed: /);
      assert.ok((await page.locator("#review-changed li").allTextContents()).includes("AppleTalk: off → on"));
      assert.equal(await focusedId(page), "review-partial-title");
      assert.equal(await statusText(page), "", "the page's own steps are no change made elsewhere");
      await screenshot(page, "08-half-way", { dialog: true });

      // What the settings now hold drops out of the draft; the rest is kept.
      const valueAt = (document, field) => field.split(".").reduce((part, key) => part[key], document);
      const kept = Object.entries(wanted).filter(([field, value]) => valueAt(answer.document, field) !== value);
      assert.ok(kept.length > 0, "the steps not done leave edits to keep");
      await page.keyboard.press("Escape");
      await dialog(page).waitFor({ state: "hidden" });
      await reviewButton(page).filter({ hasText: `Review changes (${kept.length})` }).waitFor();

      // Stored as on, but not running: the page warns and offers the heal with the edits kept.
      assert.equal(answer.document.appletalk.enabled, true);
      assert.match(await page.locator("#appletalk-running").textContent(), /does not run/);
      await page.locator("#daemons-notice").waitFor({ state: "visible" });
      fs.writeFileSync(startScript, script, { mode: 0o755 });
      await page.locator("#heal", { hasText: "Start AppleTalk again" }).waitFor();
      await tabTo(page, "heal");
      await page.keyboard.press("Enter");
      await page.locator("#review-status:not(.busy)").waitFor();
      assert.ok((await page.locator("#review-steps li.restart").count()) > 0, "the restart is marked");
      assert.equal((await applyReviewed(page)).status(), 200);
      await page.locator("#appletalk-running", { hasText: "the service runs" }).waitFor();
      assert.deepEqual(Object.keys(sandbox.pids()).sort(), ["afpd", "atalkd"]);
      assert.match(sandbox.read("etc/kova/units/bonjour.state").toString(), /enabled=yes/);
      assert.equal(await page.locator("#daemons-notice").isVisible(), false);
    } finally {
      fs.writeFileSync(startScript, script, { mode: 0o755 });
      await close();
    }
  });

  test("a step that fails before it changes anything is told as not done, and stays in the draft", async () => {
    const { sandbox, server, page, close } = await openSettings(browser);
    // The service manager's lock cannot be taken: the unit is not switched, and reads still work.
    const unitLock = path.join(sandbox.root, "etc/kova/units/.lock");
    try {
      await showPage(page, server);
      await page.getByRole("switch", { name: "Quick disconnect" }).check();
      await page.getByRole("switch", { name: "Bonjour" }).check();
      await review(page);
      fs.rmSync(unitLock, { force: true });
      fs.mkdirSync(unitLock);
      const failed = await applyReviewed(page);
      assert.equal(failed.status(), 409);
      const answer = await failed.json();
      assert.equal(answer.partly_done, false, JSON.stringify(answer));
      assert.equal(await page.locator("#review-partial-title").textContent(), "Stopped half-way");
      assert.deepEqual(await sentences(page, "review-done"), sentencesOf(answer.done));
      assert.deepEqual(await sentences(page, "review-not-done"), sentencesOf([answer.failed]));
      assert.equal(await page.locator("#review-partly-done-part").isVisible(), false);
      assert.equal(await page.locator("#review-changed-part").isVisible(), false);
      assert.equal(
        await page.locator("#review-next").textContent(),
        "Mend what made the step fail, then review your remaining changes again.",
      );
      await screenshot(page, "19-not-done", { dialog: true });

      fs.rmdirSync(unitLock);
      await tabTo(page, "review-replan");
      await page.keyboard.press("Enter");
      await page.locator("#review-apply").waitFor();
      assert.deepEqual(await page.locator("#review-change-list li").allTextContents(), ["Bonjour: off → on"]);
      assert.equal((await applyReviewed(page)).status(), 200);
      assert.match(sandbox.read("etc/kova/units/bonjour.state").toString(), /enabled=yes/);
      assert.equal(await page.locator("#daemons-notice").isVisible(), false);
    } finally {
      fs.rmSync(unitLock, { recursive: true, force: true });
      await close();
    }
  });

  // The start script's faults that real machines have, each while AppleTalk is
  // switched on and off: the table every surface runs.
  for (const [index, fault] of START_SCRIPT_FAULTS.entries()) {
    test(`a start script that ${fault.id}: told as partly done, the page warns, heals, then plans nothing`, async () => {
      const prepare = fault.switch_on ? (sandbox) => sandbox.command("appletalk", "apply", "no", "Engineering") : () => {};
      const { sandbox, server, page, close } = await openSettings(browser, { prepare });
      const shot = `18-fault-${index}`;
      try {
        await showPage(page, server);
        await page.locator("#afp-server-state", { hasText: "AFP server: running" }).waitFor();
        assert.equal(await page.locator("#daemons-notice").isVisible(), false);
        breakStartScript(sandbox, index);

        await tabTo(page, "appletalk-enabled");
        await page.keyboard.press("Space");
        await review(page);
        const failed = await applyReviewed(page);
        assert.equal(failed.status(), 409);
        const answer = await failed.json();
        assert.equal(answer.partly_done, true, JSON.stringify(answer));
        assert.deepEqual(answer.not_running, fault.not_running);
        assert.equal(await page.locator("#review-partial-title").textContent(), "Partly done");
        assert.deepEqual(await sentences(page, "review-partly-done"), sentencesOf([answer.failed]));
        assert.equal(await page.locator("#review-not-done-part").isVisible(), false, "nothing is told as not done");
        const changed = await page.locator("#review-changed li").allTextContents();
        const switched = fault.switch_on ? "AppleTalk: off → on" : "AppleTalk: on → off";
        assert.ok(changed.includes(switched) && changed.includes("AFP server: running → not running"), changed.join("; "));
        const next = await page.locator("#review-next").textContent();
        assert.match(next, /^The AFP server (and the AppleTalk daemon do|does) not run\. /);
        assert.equal(await page.locator("#review-log-part").isVisible(), Boolean(answer.log));
        assert.equal(await page.locator("#review-replan").isVisible(), false, "no change is left to review");
        await screenshot(page, `${shot}-partly-done`, { dialog: true });

        // After the dialog, the page still tells the truth and offers the heal in the planner's words.
        await page.keyboard.press("Escape");
        await dialog(page).waitFor({ state: "hidden" });
        await page.locator("#afp-server-state.trouble", { hasText: "AFP server: not running" }).waitFor();
        assert.ok((await page.locator("#daemons-troubles li").allTextContents()).includes("The AFP server does not run."));
        const heal = page.getByRole("button", { name: fault.action });
        await heal.waitFor();
        assert.equal(await reviewButton(page).textContent(), "Review changes (0)");
        await screenshot(page, `${shot}-warned`);

        restoreStartScript(sandbox);
        await tabTo(page, "heal");
        await page.keyboard.press("Enter");
        await page.locator("#review-status:not(.busy)").waitFor();
        assert.ok((await page.locator("#review-steps li").count()) > 0, "the heal is reviewed before it runs");
        await screenshot(page, `${shot}-heal-review`, { dialog: true });
        const healed = await applyReviewed(page);
        assert.equal(healed.status(), 200, await healed.text());
        assert.ok((await healed.json()).done.every((step) => step.heals), "the heal's steps were done");
        await page.locator("#daemons-notice").waitFor({ state: "hidden" });
        assert.deepEqual(Object.keys(sandbox.pids()).sort(), fault.switch_on ? ["afpd", "atalkd"] : ["afpd"]);
        assert.equal(await page.locator("#afp-server-state").textContent(), "AFP server: running");

        const again = await planOf(server, { appletalk: { enabled: fault.switch_on } });
        assert.deepEqual(again.steps, [], "nothing is left to heal");
      } finally {
        restoreStartScript(sandbox);
        await close();
      }
    });
  }

  test("without a token the page says how to get one, and takes one added to the address", async () => {
    const { page, server, close } = await openSettings(browser);
    try {
      await page.goto(server.url);
      const notice = page.locator("#no-token");
      await notice.waitFor({ state: "visible" });
      assert.match(await notice.textContent(), /Open the address that kovaafp-web printed/);
      assert.match(await notice.textContent(), /No access token was given/);
      assert.equal(await page.locator("#settings").isVisible(), false);
      await screenshot(page, "10-no-token");

      await page.evaluate(() => {
        window.loadedOnce = true; // gone if the page were loaded again
      });
      await page.goto(`${server.url}#token=${server.token}`); // as if typed into the address bar
      await page.locator("#settings").waitFor({ state: "visible" });
      assert.equal(await page.evaluate(() => window.loadedOnce), true, "the same document, not a reload");
      assert.equal(new URL(page.url()).hash, "");
      assert.equal(await notice.isVisible(), false);
      assert.equal(await page.locator("#zone").inputValue(), "Engineering");

      const refused = await page.context().newPage();
      await refused.goto(`${server.url}#token=not-the-token`);
      await refused.locator("#no-token-reason", { hasText: "refused this page's access token" }).waitFor();
      await screenshot(refused, "11-wrong-token");
    } finally {
      await close();
    }
  });

  // A part of the settings that cannot be read, how it is broken and mended, and
  // the page's group that shows it.
  const UNREADABLE_PARTS = [
    {
      part: "appletalk",
      group: "appletalk",
      fields: ["appletalk-enabled", "zone"],
      file: "usr/kova/etc/afpd.conf", // the server's zone cannot be read without it
      breaks: (sandbox, file) => fs.renameSync(file, `${file}.away`),
      mends: (sandbox, file) => fs.renameSync(`${file}.away`, file),
    },
    {
      part: "time_machine",
      group: "time-machine",
      fields: ["time-machine-share"],
      file: "etc/kova/timemachine.conf", // a stored share with a control character
      breaks: (sandbox, file, kept) =>
        fs.writeFileSync(file, Buffer.concat([kept, Buffer.from("afp_enabled=yes\nafp_share=Time\x01Machine\n", "latin1")])),
      mends: (sandbox, file, kept) => fs.writeFileSync(file, kept),
    },
    {
      part: "quick_disconnect",
      group: "afp-server",
      fields: ["quick-disconnect"],
      file: "etc/afp.conf",
      breaks: (sandbox, file) => {
        fs.renameSync(file, `${file}.away`);
        fs.mkdirSync(file);
      },
      mends: (sandbox, file) => {
        fs.rmdirSync(file);
        fs.renameSync(`${file}.away`, file);
      },
    },
  ];

  for (const unreadable of UNREADABLE_PARTS) {
    test(`a ${unreadable.part} part that cannot be read says why in its group; the rest shows and follows`, async () => {
      const { sandbox, server, page, close } = await openSettings(browser);
      const file = path.join(sandbox.root, unreadable.file);
      const kept = fs.readFileSync(file);
      const breaks = () => unreadable.breaks(sandbox, file, kept);
      const mends = () => unreadable.mends(sandbox, file, kept);
      const note = page.locator(`#${unreadable.group}-unreadable`);
      const others = ["quick-disconnect", "appletalk-enabled", "time-machine-share", "bonjour-enabled"].filter(
        (id) => !unreadable.fields.includes(id),
      );
      const disabled = (ids) => Promise.all(ids.map((id) => page.locator(`#${id}`).isDisabled()));
      try {
        breaks();
        const [told] = (await documentOf(server)).unreadable;
        assert.equal(told.part, unreadable.part);
        await showPage(page, server);
        await note.waitFor({ state: "visible" });
        assert.equal(
          await note.textContent(),
          `This part could not be read: ${told.message.replace(/\.?$/, ".")} No change can be applied until it can.`,
        );
        assert.deepEqual(await disabled(unreadable.fields), unreadable.fields.map(() => true));
        assert.deepEqual(await disabled(others), others.map(() => false), "the other parts take edits");
        assert.equal(await page.getByRole("switch", { name: "Bonjour" }).isChecked(), false);
        assert.equal(await statusText(page), "Part of the settings cannot be read now: the page marks it.");
        await screenshot(page, `09-unreadable-${unreadable.part}`);

        // Mended and broken again while the page is open: the watch follows both.
        mends();
        await note.waitFor({ state: "hidden" });
        await page.locator("#status.ok", { hasText: "The settings can be read again." }).waitFor();
        assert.deepEqual(await disabled(unreadable.fields), unreadable.fields.map(() => false));
        breaks();
        await note.waitFor({ state: "visible" });
        await page.locator("#status.failed", { hasText: "Part of the settings cannot be read now: the page marks it." }).waitFor();
        mends();
        await page.locator("#status.ok", { hasText: "The settings can be read again." }).waitFor();
        assert.equal(await note.isVisible(), false);
      } finally {
        if (!fs.existsSync(file) || fs.statSync(file).isDirectory() || fs.existsSync(`${file}.away`)) {
          mends();
        }
        await close();
      }
    });
  }

  test("a back end that stops answering is told at each deadline, and Try again reads once it answers", async () => {
    const { server, page, close } = await openSettings(browser);
    try {
      await page.clock.install(); // the page's deadlines pass when the test says
      await page.goto(server.url); // without a token nothing is asked of the back end yet
      await page.locator("#no-token").waitFor({ state: "visible" });

      server.pause();
      await page.evaluate((token) => {
        location.hash = `token=${token}`;
      }, server.token);
      await page.locator("#status.busy", { hasText: "Reading the settings…" }).waitFor();
      await page.clock.fastForward(READ_DEADLINE_MS);
      await page.locator("#status.failed").waitFor();
      assert.equal(await statusText(page), "The settings could not be read. The back end did not answer within 20 s.");
      assert.equal(await page.locator("#retry").isVisible(), true);
      await screenshot(page, "14-read-no-answer");

      server.resume();
      const watching = page.waitForResponse((response) => response.url().endsWith("/api/v1/afp/watch"));
      await tabTo(page, "retry");
      await page.keyboard.press("Enter");
      await page.locator("#settings").waitFor({ state: "visible" });
      await watching;

      // The stream goes silent: the page does not wait on it for ever.
      server.pause();
      await page.clock.fastForward(WATCH_SILENCE_MS);
      await page.locator("#status.failed", {
        hasText: "The back end has not answered for 35 s. The page keeps trying.",
      }).waitFor();

      // A plan asked for meanwhile ends at its deadline, and is asked again.
      await tabTo(page, "bonjour-enabled");
      await page.keyboard.press("Space");
      await openReviewWithKeyboard(page);
      await page.locator("#review-status.busy").waitFor();
      await page.clock.fastForward(READ_DEADLINE_MS);
      await page.locator("#review-status.failed").waitFor();
      assert.equal(await statusText(page, "review-status"), "The back end did not answer within 20 s.");
      assert.equal(await focusedId(page), "review-retry");
      await screenshot(page, "15-plan-no-answer", { dialog: true });
      server.resume();
      const planned = await review(page, () => page.keyboard.press("Enter"));
      assert.equal(planned.status(), 200);
      assert.equal(await page.locator("#review-apply").isVisible(), true);
      assert.equal(await page.locator("#review-retry").isVisible(), false);
      await page.locator("#status.ok", { hasText: "The back end can be reached again." }).waitFor();

      // Gone: the status line says so instead of staying empty.
      await page.keyboard.press("Escape");
      await server.stop();
      await page.locator("#status.failed", {
        hasText: "The back end cannot be reached: is kovaafp-web still running? The page keeps trying.",
      }).waitFor();
      await screenshot(page, "16-unreachable");
    } finally {
      await close();
    }
  });

  test("a read answered 503 while a lock is held says when to try again, and Try again reads once it is free", async () => {
    const { sandbox, server, page, close } = await openSettings(browser);
    const lockFile = path.join(sandbox.root, "run/lock/kova/10.lock"); // the zone list's lock
    fs.mkdirSync(path.dirname(lockFile), { recursive: true });
    let holder = null;
    try {
      await page.goto(server.url);
      await page.locator("#no-token").waitFor({ state: "visible" });
      holder = await holdLock(lockFile);
      await page.evaluate((token) => {
        location.hash = `token=${token}`;
      }, server.token);
      await page.locator("#status.failed").waitFor();
      assert.match(
        await statusText(page),
        /^The settings could not be read\. The back end cannot answer now \(.*0x0E05.*\): try again in 1 s\.$/,
      );
      await screenshot(page, "20-busy");

      await releaseLock(holder);
      holder = null;
      await tabTo(page, "retry");
      await page.keyboard.press("Enter");
      await page.locator("#settings").waitFor({ state: "visible" });
      assert.equal(await statusText(page), "");
      assert.equal(await page.locator("#retry").isVisible(), false);
      assert.equal(await focusedId(page), "quick-disconnect", "the focus goes on to the settings");
    } finally {
      if (holder) {
        await releaseLock(holder);
      }
      await close();
    }
  });

  test("an apply answered after its deadline says it may be done, and shows what the settings then hold", async () => {
    const { sandbox, server, page, close } = await openSettings(browser);
    try {
      await page.clock.install();
      await showPage(page, server);
      await tabTo(page, "bonjour-enabled");
      await page.keyboard.press("Space");
      await review(page);

      // The back end applies it; its answer is held past the page's deadline.
      let appliedByBackEnd;
      const backEndDone = new Promise((resolve) => {
        appliedByBackEnd = resolve;
      });
      let release;
      const held = new Promise((resolve) => {
        release = resolve;
      });
      await page.route("**/api/v1/afp", async (route) => {
        if (route.request().method() !== "PATCH") {
          await route.continue();
          return;
        }
        const response = await route.fetch();
        appliedByBackEnd(response.status());
        await held;
        await route.fulfill({ response }).catch(() => {}); // the page gave up on it
      });
      await tabTo(page, "review-apply");
      await page.keyboard.press("Enter");
      assert.equal(await backEndDone, 200);
      await page.clock.fastForward(APPLY_DEADLINE_MS);
      await page.locator("#review-status.failed").waitFor();
      assert.match(
        await statusText(page, "review-status"),
        /^The back end did not answer within 60 s\. The change may have been made: the page shows the settings as they are now/,
      );
      // Read afterwards: the settings hold the change, so the draft does not.
      await reviewButton(page).filter({ hasText: "Review changes (0)" }).waitFor();
      assert.equal(await page.getByRole("switch", { name: "Bonjour" }).isChecked(), true);
      assert.match(sandbox.read("etc/kova/units/bonjour.state").toString(), /enabled=yes/);
      await screenshot(page, "17-apply-no-answer", { dialog: true });
      release();
      await page.unroute("**/api/v1/afp");
    } finally {
      await close();
    }
  });

  test("the watch's stream gives the same messages however its bytes are split between reads", async () => {
    const { server, page, close } = await openSettings(browser);
    try {
      await showPage(page, server);
      // Read in the page's own browser: its decoder joins a character cut in two.
      const read = await page.evaluate(async () => {
        const { messages } = await import(new URL("event_stream.js", location.href).href);
        const text =
          ": still here\r\n\r\n" +
          'event: settings\r\ndata: {"share":"Zürich 😀"}\r\n\r\n' +
          "event: failure\ndata: one\ndata: two\n\n" +
          "data: plain\r\rid: 7\n\n";
        const bytes = new TextEncoder().encode(text);
        const readAll = async (chunks) => {
          const body = new ReadableStream({
            start(controller) {
              chunks.forEach((chunk) => controller.enqueue(chunk));
              controller.close();
            },
          });
          const got = [];
          for await (const message of messages(body, new AbortController().signal, 60000)) {
            got.push(message);
          }
          return got;
        };
        const splits = [];
        for (let at = 1; at < bytes.length; at++) {
          splits.push({ at, got: await readAll([bytes.slice(0, at), bytes.slice(at)]) });
        }
        const byteByByte = await readAll([...bytes].map((byte) => new Uint8Array([byte])));
        return { whole: await readAll([bytes]), splits, byteByByte };
      });
      const expected = [
        { event: "settings", data: '{"share":"Zürich 😀"}' },
        { event: "failure", data: "one\ntwo" },
        { event: "message", data: "plain" },
      ];
      assert.deepEqual(read.whole, expected);
      assert.ok(read.splits.length > 100, `${read.splits.length} split points`);
      for (const { at, got } of read.splits) {
        assert.deepEqual(got, expected, `split after byte ${at}`);
      }
      assert.deepEqual(read.byteByByte, expected, "one byte a read");
    } finally {
      await close();
    }
  });

  test("a zone edited on a running server and set back leaves no change and no restart", async () => {
    const { server, page, close } = await openSettings(browser);
    try {
      await showPage(page, server);
      const restartRow = page.locator("#server-restart-row");
      await tabTo(page, "zone");
      await page.keyboard.press("ArrowDown"); // Engineering → Sales
      assert.equal(await restartRow.isVisible(), true);
      await tabTo(page, "server-restart");
      await page.keyboard.press("Space");
      assert.equal(await reviewButton(page).textContent(), "Review changes (2)");

      await tabTo(page, "zone", "Shift+Tab");
      await page.keyboard.press("ArrowUp"); // back to Engineering: the restart was for the zone
      assert.equal(await reviewButton(page).textContent(), "Review changes (0)");
      assert.equal(await reviewButton(page).isDisabled(), true);
      assert.equal(await page.locator("#discard").isDisabled(), true);
      assert.equal(await restartRow.isVisible(), false);
      assert.equal(await page.locator("#zone-mark").textContent(), "");
      assert.equal(await page.locator("#appletalk-enabled-mark").textContent(), "");

      // Edited again, the restart is not asked for by itself.
      await page.keyboard.press("ArrowDown");
      assert.equal(await reviewButton(page).textContent(), "Review changes (1)");
      assert.equal(await page.locator("#server-restart").isChecked(), false);
      const plan = await (await review(page)).json();
      assert.ok(plan.steps.length > 0 && plan.steps.every((step) => !step.disconnects_users), JSON.stringify(plan));
      assert.equal(await page.locator("#review-steps li.restart").count(), 0);
    } finally {
      await close();
    }
  });

  test("a draft reviewed again on settings that already hold it closes with nothing to apply", async () => {
    const { server, page, close } = await openSettings(browser);
    const other = await secondPage(browser, server);
    try {
      await showPage(page, server);
      await page.getByRole("switch", { name: "Bonjour" }).check();
      await other.page.getByRole("switch", { name: "Bonjour" }).check();
      await reviewAndApply(other.page);
      await page.locator("#bonjour-enabled-mark.elsewhere").waitFor();

      await review(page);
      assert.equal((await applyReviewed(page)).status(), 412);
      await tabTo(page, "review-replan");
      await page.keyboard.press("Enter");
      await dialog(page).waitFor({ state: "hidden" });
      assert.equal(await statusText(page), "The settings already hold all of your changes.");
      assert.equal(await reviewButton(page).textContent(), "Review changes (0)");
      assert.equal(await page.locator("#bonjour-enabled-mark").textContent(), "");
    } finally {
      await other.close();
      await close();
    }
  });

  test("a long share name wraps instead of widening the page", async () => {
    const longShare = "L".repeat(600);
    // Longer than a share can be set to: written into the settings by hand.
    const prepare = (sandbox) => {
      const settings = path.join(sandbox.root, "etc/kova/timemachine.conf");
      const text = fs.readFileSync(settings, "utf8").replace("afp_enabled=no", "afp_enabled=yes");
      fs.writeFileSync(settings, `${text}afp_share=${longShare}\n`);
    };
    const { page, server, close } = await openSettings(browser, { prepare });
    try {
      await page.setViewportSize({ width: 800, height: 600 });
      await showPage(page, server);
      const shown = await page.locator("#time-machine-current").textContent();
      assert.ok(shown.length > 400 && longShare.startsWith(shown), `the share shown: ${shown.length} characters`);
      await page.locator("#time-machine-share").fill("M".repeat(600));
      await review(page); // the change listed in the dialog, whatever the back end says of it
      const widths = await page.evaluate(() => ({
        page: document.documentElement.scrollWidth,
        viewport: document.documentElement.clientWidth,
        dialog: document.querySelector("#review-dialog").getBoundingClientRect().right,
      }));
      assert.equal(widths.page, widths.viewport, "no sideways scrolling");
      assert.ok(widths.dialog <= widths.viewport, `the dialog ends at ${widths.dialog}`);
      await screenshot(page, "12-long-share", { dialog: true });
    } finally {
      await close();
    }
  });

  // A share another program stored in an old encoding (Mac Roman "Café"): shown as
  // zone names with such bytes are, left alone until edited, and mended from the page.
  const MAC_ROMAN_SHARE = Buffer.from("Caf\x8e", "latin1");
  const SHARE_MENDS = [
    {
      what: "replaced",
      edit: (page) => page.locator("#time-machine-share").fill("Café"),
      afpLines: ["afp_enabled=yes", "afp_share=Café"],
    },
    {
      what: "removed",
      edit: (page) => page.locator("#time-machine-remove").click(),
      afpLines: ["afp_enabled=no"],
    },
  ];

  for (const mend of SHARE_MENDS) {
    test(`a stored share that is not UTF-8 is shown, kept until edited, and ${mend.what} from the page`, async () => {
      const settingsOf = (sandbox) => path.join(sandbox.root, "etc/kova/timemachine.conf");
      const prepare = (sandbox) => {
        const settings = settingsOf(sandbox);
        const text = fs.readFileSync(settings, "utf8").replace("afp_enabled=no", "afp_enabled=yes");
        fs.writeFileSync(settings, Buffer.concat([Buffer.from(`${text}afp_share=`), MAC_ROMAN_SHARE, Buffer.from("\n")]));
      };
      const { sandbox, server, page, close } = await openSettings(browser, { prepare });
      const afpLines = () =>
        fs.readFileSync(settingsOf(sandbox), "utf8").split("\n").filter((line) => line.startsWith("afp_"));
      try {
        await showPage(page, server);
        // The page holds the document's text, the odd byte a lone surrogate (drawn as
        // the replacement character), as it holds such a zone name.
        assert.equal(await page.locator("#time-machine-current").textContent(), "Caf\udc8e");
        assert.equal(await page.locator("#time-machine-unreadable").isVisible(), false);
        assert.equal(await page.locator("#time-machine-share").isDisabled(), false);
        assert.equal(await reviewButton(page).textContent(), "Review changes (0)", "shown is not changed");
        await screenshot(page, `21-share-not-utf8-${mend.what}`);

        await mend.edit(page);
        assert.equal(await reviewButton(page).textContent(), "Review changes (1)");
        await reviewAndApply(page);
        assert.deepEqual(afpLines(), mend.afpLines);
        const shown = mend.afpLines.length > 1 ? "Café" : "none";
        await page.locator("#time-machine-current", { hasText: shown }).waitFor();
        assert.equal(await reviewButton(page).textContent(), "Review changes (0)");
      } finally {
        await close();
      }
    });
  }

  test("the token leaves the address bar and stays in this tab only", async () => {
    const { page, server, close } = await openSettings(browser);
    try {
      await showPage(page, server);
      assert.equal(new URL(page.url()).hash, "");
      await page.reload();
      await page.locator("#settings").waitFor({ state: "visible" });
      assert.deepEqual(await page.context().cookies(), []);
      const other = await page.context().newPage();
      await other.goto(server.url);
      await other.locator("#no-token").waitFor({ state: "visible" });
      await other.close();
    } finally {
      await close();
    }
  });

  // Each arrow of the page's table of phases (page_state.js), driven as a person
  // drives the page; phases: what <body data-phase> showed from the start, in order.
  const TRANSITION_CASES = [
    {
      name: "an edit makes a draft, and an edit set back leaves none",
      phases: ["loading", "idle", "drafting", "idle"],
      drive: async ({ page }) => {
        await screenshot(page, "30-phase-idle");
        await tabTo(page, "quick-disconnect");
        await page.keyboard.press("Space");
        await phaseShown(page, "drafting");
        assert.equal(await reviewButton(page).textContent(), "Review changes (1)");
        await screenshot(page, "30-phase-drafting");
        await page.keyboard.press("Space");
        await phaseShown(page, "idle");
        assert.equal(await reviewButton(page).isDisabled(), true);
      },
    },
    {
      name: "a review closed goes back to the draft, and the draft discarded to none",
      phases: ["loading", "idle", "drafting", "reviewing", "drafting", "idle"],
      drive: async ({ page }) => {
        await page.getByRole("switch", { name: "Bonjour" }).check();
        await review(page);
        await phaseShown(page, "reviewing");
        assert.equal(await page.locator("#review-apply").isVisible(), true);
        await screenshot(page, "30-phase-reviewing", { dialog: true });
        await page.keyboard.press("Escape");
        await phaseShown(page, "drafting");
        assert.equal(await dialog(page).isVisible(), false);
        await page.locator("#discard").click();
        await phaseShown(page, "idle");
        assert.equal(await statusText(page), "Your changes were discarded.");
      },
    },
    {
      name: "an apply goes through applying back to the settings, the draft done",
      phases: ["loading", "idle", "drafting", "reviewing", "applying", "idle"],
      drive: async ({ page }) => {
        await page.getByRole("switch", { name: "Bonjour" }).check();
        await review(page);
        // Held until the phase has been seen and shot.
        let release;
        const held = new Promise((resolve) => {
          release = resolve;
        });
        await page.route("**/api/v1/afp", async (route) => {
          await held;
          await route.continue();
        });
        const applied = applyReviewed(page);
        await phaseShown(page, "applying");
        assert.equal(await statusText(page, "review-status"), "Applying…");
        await screenshot(page, "30-phase-applying", { dialog: true });
        release();
        assert.equal((await applied).status(), 200);
        await page.unroute("**/api/v1/afp");
        await phaseShown(page, "idle");
        assert.equal(await statusText(page), "Done. Bonjour: off → on.");
      },
    },
    {
      name: "a second writer first: a conflict, reviewed again on the new settings, then applied",
      phases: ["loading", "idle", "drafting", "reviewing", "applying", "conflict", "reviewing", "applying", "idle"],
      drive: async ({ page, other }) => {
        await page.getByRole("switch", { name: "Quick disconnect" }).check();
        await other.page.getByRole("switch", { name: "Bonjour" }).check();
        await reviewAndApply(other.page);
        await review(page);
        assert.equal((await applyReviewed(page)).status(), 412);
        await phaseShown(page, "conflict");
        assert.equal(await page.locator("#review-conflict").isVisible(), true);
        await screenshot(page, "30-phase-conflict", { dialog: true });
        await tabTo(page, "review-replan");
        await page.keyboard.press("Enter");
        await page.locator("#review-apply").waitFor();
        assert.deepEqual(await page.locator("#review-change-list li").allTextContents(), ["Quick disconnect: off → on"]);
        assert.equal((await applyReviewed(page)).status(), 200);
        await phaseShown(page, "idle");
      },
    },
    {
      name: "a conflict closed goes back to the draft it was made on",
      phases: ["loading", "idle", "drafting", "reviewing", "applying", "conflict", "drafting"],
      drive: async ({ page, other }) => {
        await page.getByRole("switch", { name: "Quick disconnect" }).check();
        await other.page.getByRole("switch", { name: "Bonjour" }).check();
        await reviewAndApply(other.page);
        await review(page);
        assert.equal((await applyReviewed(page)).status(), 412);
        await tabTo(page, "review-close");
        await page.keyboard.press("Enter");
        await phaseShown(page, "drafting");
        assert.equal(await reviewButton(page).textContent(), "Review changes (1)");
      },
    },
    {
      name: "a start script that fails: half-way, and back to settings that hold what was done",
      phases: ["loading", "idle", "drafting", "reviewing", "applying", "half-way", "idle"],
      drive: async ({ page, sandbox }) => {
        breakStartScript(sandbox, 1); // exits 1 while AppleTalk is switched off
        try {
          await tabTo(page, "appletalk-enabled");
          await page.keyboard.press("Space");
          await review(page);
          assert.equal((await applyReviewed(page)).status(), 409);
          await phaseShown(page, "half-way");
          assert.equal(await page.locator("#review-partial-title").textContent(), "Partly done");
          await screenshot(page, "30-phase-half-way", { dialog: true });
          await page.keyboard.press("Escape");
          await phaseShown(page, "idle"); // the switch is stored: nothing is left of the draft
          assert.equal(await reviewButton(page).textContent(), "Review changes (0)");
        } finally {
          restoreStartScript(sandbox);
        }
      },
    },
    {
      name: "a step that changes nothing: half-way, and the rest reviewed again",
      phases: ["loading", "idle", "drafting", "reviewing", "applying", "half-way", "reviewing"],
      drive: async ({ page, sandbox }) => {
        const unitLock = path.join(sandbox.root, "etc/kova/units/.lock");
        try {
          await page.getByRole("switch", { name: "Bonjour" }).check();
          await review(page);
          fs.rmSync(unitLock, { force: true });
          fs.mkdirSync(unitLock); // the service manager's lock cannot be taken
          assert.equal((await applyReviewed(page)).status(), 409);
          await phaseShown(page, "half-way");
          fs.rmdirSync(unitLock);
          await tabTo(page, "review-replan");
          await page.keyboard.press("Enter");
          await page.locator("#review-apply").waitFor();
          await phaseShown(page, "reviewing");
        } finally {
          fs.rmSync(unitLock, { recursive: true, force: true });
        }
      },
    },
    {
      name: "a plan the back end refuses fails in the review; back to the draft to mend it",
      prepare: (sandbox) => sandbox.append("usr/kova/etc/atalkd.conf", "eth1 -zone Lab\rTwo\n"),
      phases: ["loading", "idle", "drafting", "reviewing", "failed", "drafting"],
      drive: async ({ page }) => {
        await page.locator("#zone").selectOption("Lab\rTwo");
        assert.equal((await review(page)).status(), 422);
        await phaseShown(page, "failed");
        assert.match(await statusText(page, "review-status"), /^Not accepted: /);
        await screenshot(page, "30-phase-failed", { dialog: true });
        await page.keyboard.press("Enter"); // Back to the settings has the focus
        await phaseShown(page, "drafting");
        assert.equal(await page.locator("#zone").inputValue(), "Lab\rTwo");
      },
    },
    {
      name: "a back end busy for the plan fails in the review, and Try again plans once it is free",
      phases: ["loading", "idle", "drafting", "reviewing", "failed", "reviewing"],
      drive: async ({ page, lock }) => {
        await page.getByRole("switch", { name: "Bonjour" }).check();
        await lock.hold();
        assert.equal((await review(page)).status(), 503);
        await phaseShown(page, "failed");
        assert.equal(await focusedId(page), "review-retry");
        await lock.release();
        assert.equal((await review(page, () => page.keyboard.press("Enter"))).status(), 200);
        await phaseShown(page, "reviewing");
        assert.equal(await page.locator("#review-apply").isVisible(), true);
      },
    },
    {
      name: "a back end busy for the apply fails in the review, and Try again plans and applies",
      phases: ["loading", "idle", "drafting", "reviewing", "applying", "failed", "reviewing", "applying", "idle"],
      drive: async ({ page, lock, sandbox }) => {
        await page.getByRole("switch", { name: "Bonjour" }).check();
        await review(page);
        await lock.hold();
        assert.equal((await applyReviewed(page)).status(), 503);
        await phaseShown(page, "failed");
        assert.match(await statusText(page, "review-status"), /^The back end cannot answer now/);
        await lock.release();
        await review(page, async () => {
          await tabTo(page, "review-retry");
          await page.keyboard.press("Enter");
        });
        assert.equal((await applyReviewed(page)).status(), 200);
        await phaseShown(page, "idle");
        assert.match(sandbox.read("etc/kova/units/bonjour.state").toString(), /enabled=yes/);
      },
    },
    {
      name: "a first read that fails waits for Try again, which reads from the start",
      token: false,
      phases: ["loading", "failed", "loading", "idle"],
      drive: async ({ page, server, lock }) => {
        await lock.hold();
        await page.evaluate((token) => {
          location.hash = `token=${token}`;
        }, server.token);
        await phaseShown(page, "failed");
        assert.equal(await page.locator("#settings").isVisible(), false);
        await screenshot(page, "30-phase-failed-read");
        await lock.release();
        await page.locator("#retry").click();
        await phaseShown(page, "idle");
        assert.equal(await page.locator("#settings").isVisible(), true);
      },
    },
    {
      name: "a token given while the settings show reads them from the start",
      phases: ["loading", "idle", "drafting", "loading", "idle"],
      drive: async ({ page, server }) => {
        await page.getByRole("switch", { name: "Bonjour" }).check();
        await page.evaluate((token) => {
          location.hash = `token=${token}`;
        }, server.token);
        await phaseShown(page, "idle");
        assert.equal(await reviewButton(page).textContent(), "Review changes (0)");
      },
    },
    {
      name: "a token refused while the settings show leaves the page waiting for one",
      phases: ["loading", "idle", "loading"],
      drive: async ({ page }) => {
        await page.evaluate(() => sessionStorage.setItem("kovaafp-web-token", "not-the-token"));
        await page.locator("#events-refresh").click();
        await page.locator("#no-token-reason", { hasText: "refused this page's access token" }).waitFor();
        await phaseShown(page, "loading");
        assert.equal(await page.locator("#settings").isVisible(), false);
        await screenshot(page, "30-phase-loading");
      },
    },
  ];

  for (const transition of TRANSITION_CASES) {
    test(`phases: ${transition.name}`, async () => {
      const { sandbox, server, page, close } = await openSettings(browser, { prepare: transition.prepare });
      const other = await secondPage(browser, server);
      const lockFile = path.join(sandbox.root, "run/lock/kova/10.lock"); // the zone list's lock
      let holder = null;
      const lock = {
        hold: async () => {
          fs.mkdirSync(path.dirname(lockFile), { recursive: true });
          holder = await holdLock(lockFile);
        },
        release: async () => {
          await releaseLock(holder);
          holder = null;
        },
      };
      try {
        if (transition.token === false) {
          await page.goto(server.url);
          await page.locator("#no-token").waitFor({ state: "visible" });
        } else {
          await showPage(page, server);
          await phaseShown(page, "idle");
        }
        await transition.drive({ page, server, sandbox, other, lock });
        assert.deepEqual(await phasesShown(page), transition.phases);
      } finally {
        if (holder) {
          await releaseLock(holder);
        }
        await other.close();
        await close();
      }
    });
  }

  test("the table of phases refuses an event it has no arrow for, and says so", async () => {
    const { server, page, close } = await openSettings(browser);
    try {
      await showPage(page, server);
      const told = await page.evaluate(async () => {
        const { PageState } = await import(new URL("page_state.js", location.href).href);
        const errors = [];
        const consoleError = console.error;
        console.error = (text) => errors.push(text);
        try {
          const state = new PageState();
          const refused = state.go("apply"); // nothing to apply while the settings load
          const phase = state.phase;
          state.go("read");
          return { refused, phase, errors, afterRead: state.phase, unknown: state.go("no-such-event") };
        } finally {
          console.error = consoleError;
        }
      });
      assert.deepEqual(told, {
        refused: false,
        phase: "loading",
        errors: [
          "The page refused the event apply in the phase loading.",
          "The page refused the event no-such-event in the phase idle.",
        ],
        afterRead: "idle",
        unknown: false,
      });
    } finally {
      await close();
    }
  });

  // A read-only field added to the table shows with its label and value, with no
  // edit of the page: here two, one in a part the page has a group for and one in
  // a part it has none for, as a newer back end would serve them.
  test("a read-only field the table gains shows with its label and value", async () => {
    const { server, page, close } = await openSettings(browser);
    const NEW_FIELDS = [
      { path: "appletalk.network_range", type: "text", changeable: false, label: "Network range", value: "1-10" },
      { path: "afp_server.sessions", type: "int", changeable: false, label: "Open sessions", value: 3 },
    ];
    try {
      await page.route(server.url, async (route) => {
        const response = await route.fetch();
        const html = (await response.text()).replace(
          /(<script type="application\/json" id="settings-fields">)(.*?)(<\/script>)/s,
          (whole, opening, table, closing) =>
            opening + JSON.stringify([...JSON.parse(table), ...NEW_FIELDS.map(({ value, ...row }) => row)]) + closing,
        );
        await route.fulfill({ response, body: html });
      });
      await page.route("**/api/v1/afp", async (route) => {
        const response = await route.fetch();
        const document = await response.json();
        document.appletalk.network_range = NEW_FIELDS[0].value;
        document.afp_server = { sessions: NEW_FIELDS[1].value };
        await route.fulfill({ response, json: document });
      });
      await page.route("**/api/v1/afp/watch", () => {}); // no later settings without the new fields
      await showPage(page, server);
      assert.equal(await page.locator("#appletalk .read-only").textContent(), "Network range: 1-10");
      assert.equal(await page.locator("#other-settings .read-only").textContent(), "Open sessions: 3");
      assert.equal(await page.locator("#other-settings").isVisible(), true);
      assert.equal(await page.getByRole("switch", { name: "Bonjour" }).isChecked(), false, "the others show as before");
      await screenshot(page, "31-new-read-only-fields");
    } finally {
      await close();
    }
  });
});
