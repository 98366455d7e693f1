// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The AFP settings inside Cockpit, in Debian's chromium: a person logs in
// through cockpit-ws and PAM, finds the page in the menu and uses it, over
// kovaafp-helper on a sandbox. Screenshots of each state go to
// KOVAAFP_COCKPIT_SCREENSHOTS; the figures of the run to KOVAAFP_COCKPIT_FIGURES
// (JSON), for docs/cockpit.md.

import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";

import {
  ADMIN_GROUP,
  TestUser,
  askHelper,
  ensureAdminGroup,
  pidsNamed,
  residentKiB,
  startCockpitWs,
  startHelper,
} from "./host.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const repository = path.resolve(here, "../..");
const build = path.resolve(process.env.KOVAAFP_BUILD ?? path.join(repository, "build"));
const packageFolder = process.env.KOVAAFP_COCKPIT_PACKAGE;
const screenshots = process.env.KOVAAFP_COCKPIT_SCREENSHOTS ?? path.join(build, "cockpit-screenshots");
const figuresFile = process.env.KOVAAFP_COCKPIT_FIGURES;
const helperProgram = process.env.KOVAAFP_HELPER ?? path.join(build, "bin/kovaafp-helper");
const python = "/usr/bin/python3";
const sandboxTool = path.join(repository, "tests/web/web_sandbox.py");
const VIEWPORT = { width: 1280, height: 1000 };
const SHOWN_MS = 20000;
const REVIEWS_TIMED = 10;
const NOT_PERMITTED = (name) => `The user ${name} is not permitted to change the AFP settings`;
const UNREACHABLE = /^The settings could not be read\. The settings service kovaafp-helper cannot be reached/;
const helperBuilt = fs.existsSync(helperProgram);
const needsHelper = { skip: helperBuilt ? false : `${helperProgram} is not built` };

const figures = {};

// --- the sandbox ---------------------------------------------------------------------------

class Sandbox {
  constructor(root) {
    this.root = root;
    execFileSync(python, [sandboxTool, "make", root], { stdio: "inherit" });
  }

  read(relative) {
    return fs.readFileSync(path.join(this.root, relative), "latin1");
  }

  // The kovaafp command over this sandbox: a second writer, or the model of a change.
  command(...words) {
    execFileSync(path.join(build, "bin/kovaafp"), ["--root", this.root, ...words], {
      env: { ...process.env, LD_LIBRARY_PATH: path.join(build, "lib") },
    });
  }

  end() {
    execFileSync(python, [sandboxTool, "end", this.root]);
    fs.rmSync(this.root, { recursive: true, force: true });
  }
}

// --- a person's steps ----------------------------------------------------------------------

const menu = (page) => page.getByRole("navigation", { name: "Global" });

// Logs user in on Cockpit's own login page; resolves once the shell is up.
async function logIn(page, ws, user) {
  await page.goto(ws.url);
  await page.locator("#login-user-input").fill(user.name);
  await page.locator("#login-password-input").fill(user.password);
  await page.locator("#login-button").click();
  await menu(page).waitFor({ timeout: SHOWN_MS });
}

// The AFP page, opened from Cockpit's menu: the frame it runs in.
async function openFromMenu(page) {
  await menu(page).getByRole("link", { name: "AFP file service" }).click();
  await page.waitForURL(/\/kovaafp$/);
  return page.frameLocator('iframe[name="cockpit1:localhost/kovaafp"]');
}

async function screenshot(page, name) {
  fs.mkdirSync(screenshots, { recursive: true });
  await page.screenshot({ path: path.join(screenshots, `${name}.png`) });
}

// Opens the review and resolves once the plan is shown, or its failure.
async function review(frame) {
  await frame.locator("#review").click();
  await frame.locator("#review-dialog[open]").waitFor();
  await frame.locator("#review-status:not(.busy)").waitFor();
}

// Applies the plan shown; resolves once the page has the helper's answer (the
// dialog closed, or showing what came of it).
async function apply(frame) {
  await frame.locator("#review-apply").click();
  await frame.locator('#review-dialog[aria-busy="false"]').waitFor({ state: "attached" });
}

// In the page: clicks Review and resolves with the ms until the plan is shown.
function timeReview(button) {
  return new Promise((resolve) => {
    const status = document.getElementById("review-status");
    const started = performance.now();
    const observer = new MutationObserver(() => {
      if (!status.classList.contains("busy")) {
        observer.disconnect();
        resolve(performance.now() - started);
      }
    });
    observer.observe(status, { attributes: true, attributeFilter: ["class"] });
    button.click();
  });
}

// In the page: the ms of plan requests, each on a channel of its own, then all on one.
async function timeChannels(body, { socket, rounds }) {
  const open = () => cockpit.channel({ payload: "stream", unix: socket, superuser: "try" });
  const ask = (channel, id) =>
    new Promise((resolve) => {
      let received = "";
      const onMessage = (event, data) => {
        received += data;
        if (received.includes("\n")) {
          channel.removeEventListener("message", onMessage);
          resolve();
        }
      };
      channel.addEventListener("message", onMessage);
      channel.send(`${JSON.stringify({ v: 1, id, op: "plan", desired: { quick_disconnect: true } })}\n`);
    });
  const fresh = [];
  const kept = [];
  for (let round = 0; round < rounds; round++) {
    const started = performance.now();
    const channel = open();
    await ask(channel, round);
    channel.close();
    fresh.push(performance.now() - started);
  }
  const channel = open();
  await ask(channel, "first");
  for (let round = 0; round < rounds; round++) {
    const started = performance.now();
    await ask(channel, round);
    kept.push(performance.now() - started);
  }
  channel.close();
  return { fresh, kept };
}

const rounded = (milliseconds) => Number(milliseconds.toFixed(1));

const text = async (locator) => (await locator.textContent()).trim();

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// --- the suite -----------------------------------------------------------------------------

describe("the AFP settings in Cockpit", { timeout: 280000 }, () => {
  let browser;
  let ws;
  let group;
  let editor;
  let viewer;
  let admin;
  let removeSudoRule;
  let work;
  let socket;

  before(async () => {
    assert.ok(packageFolder && fs.existsSync(path.join(packageFolder, "manifest.json")), "KOVAAFP_COCKPIT_PACKAGE");
    group = ensureAdminGroup();
    editor = await TestUser.make("kctest-editor", [ADMIN_GROUP]);
    viewer = await TestUser.make("kctest-viewer");
    admin = await TestUser.make("kctest-admin");
    removeSudoRule = admin.allowSudo();
    // The helper's socket folder is made by the helper inside this one, which all may enter.
    work = fs.mkdtempSync("/tmp/kovaafp-cockpit-");
    fs.chmodSync(work, 0o755);
    socket = path.join(work, "run/helper.sock");
    // The helper a user without rights runs as themselves: this build's, on the sandbox.
    const readOnly = { "helper-program": helperProgram, "helper-root": path.join(work, "root") };
    for (const user of [editor, viewer, admin]) {
      user.installPackage(packageFolder);
      user.overrideManifest({ config: { "helper-socket": socket, ...readOnly } });
    }
    ws = await startCockpitWs();
    browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });
  });

  after(async () => {
    await browser?.close();
    await ws?.stop();
    removeSudoRule?.();
    for (const user of [editor, viewer, admin]) {
      if (user) {
        const reaped = await user.reap();
        figures[`left by the logins of ${user.name}, reaped`] = reaped.map((process) => process.name).sort();
        user.remove();
      }
    }
    group?.remove();
    if (work) {
      fs.rmSync(work, { recursive: true, force: true });
    }
    if (figuresFile) {
      fs.writeFileSync(figuresFile, `${JSON.stringify(figures, null, 2)}\n`);
    }
  });

  // A browser context for one person, closed after: its login ends with it.
  async function session() {
    const context = await browser.newContext({ viewport: VIEWPORT });
    const page = await context.newPage();
    const pageErrors = [];
    page.on("pageerror", (error) => pageErrors.push(error.message));
    return {
      page,
      close: async () => {
        await context.close();
        assert.deepEqual(pageErrors, [], "no script error");
      },
    };
  }

  // A sandbox with the helper over it, for one test.
  async function withHelper(prepare = () => {}) {
    const sandbox = new Sandbox(path.join(work, "root"));
    let helper;
    try {
      prepare(sandbox);
      helper = await startHelper(helperProgram, sandbox.root, socket);
    } catch (failure) {
      sandbox.end();
      throw failure;
    }
    return {
      sandbox,
      helper,
      end: async () => {
        await helper.stop();
        sandbox.end();
      },
    };
  }

  test("the page is in Cockpit's menu and says so when kovaafp-helper does not run", async () => {
    const { page, close } = await session();
    try {
      await logIn(page, ws, editor);
      const frame = await openFromMenu(page);
      const status = frame.locator("#status.failed");
      await status.waitFor({ timeout: SHOWN_MS });
      assert.match(await text(status), UNREACHABLE);
      assert.equal(await frame.locator("#retry").isVisible(), true, "a way to try again");
      assert.equal(await frame.locator("#settings").isVisible(), false);
      assert.equal(await frame.locator("#no-token").isVisible(), false, "no token is asked for in Cockpit");
      assert.equal(await frame.locator("#not-permitted").isVisible(), false, "a member of the group may change them");
      await screenshot(page, "01-no-helper");
    } finally {
      await close();
    }
  });

  test("load, draft, review and apply: the files change as the command changes them", needsHelper, async () => {
    const { sandbox, helper, end } = await withHelper();
    const twin = new Sandbox(path.join(work, "twin"));
    const { page, close } = await session();
    try {
      const started = performance.now();
      await logIn(page, ws, editor);
      const frame = await openFromMenu(page);
      await frame.locator("#settings").waitFor({ timeout: SHOWN_MS });
      await frame.locator("#events li").first().waitFor();
      figures["login to the settings shown, ms"] = Math.round(performance.now() - started);
      assert.equal(await frame.getByRole("switch", { name: "Quick disconnect" }).isChecked(), false);
      assert.equal(await frame.getByRole("combobox", { name: "Zone of the AFP server" }).inputValue(), "Engineering");
      assert.equal(await frame.locator("#not-permitted").isVisible(), false);
      await screenshot(page, "02-loaded");

      const before = { afp: sandbox.read("etc/afp.conf"), share: sandbox.read("etc/kova/timemachine.conf") };
      await frame.getByRole("switch", { name: "Quick disconnect" }).check();
      await frame.getByRole("textbox", { name: "Time Machine share" }).fill("TimeMachine");
      assert.equal(await text(frame.locator("#review")), "Review changes (2)");
      assert.deepEqual(
        { afp: sandbox.read("etc/afp.conf"), share: sandbox.read("etc/kova/timemachine.conf") },
        before,
        "nothing is applied while it is a draft",
      );
      await screenshot(page, "03-draft");

      await review(frame);
      const plan = await askHelper(socket, {
        op: "plan",
        desired: { quick_disconnect: true, time_machine: { share: "TimeMachine" } },
      });
      assert.deepEqual(
        await frame.locator("#review-steps > li .sentence").allTextContents(),
        plan.result.plan.steps.map((step) => step.sentence),
        "the dialog shows the helper's plan",
      );
      await screenshot(page, "04-review");

      // The review's round trip, page → cockpit-ws → bridge → helper and back, timed
      // in the page; beside it one request on a channel of its own and one on a
      // channel kept open, and the helper's answer to this process: the anchor.
      const throughPage = [];
      const direct = [];
      for (let round = 0; round < REVIEWS_TIMED; round++) {
        await frame.locator("#review-close").click();
        await frame.locator("#review-dialog").waitFor({ state: "hidden" });
        throughPage.push(await frame.locator("#review").evaluate(timeReview));
        const asked = performance.now();
        await askHelper(socket, { op: "plan", desired: { quick_disconnect: true } });
        direct.push(performance.now() - asked);
      }
      const channels = await frame.locator("body").evaluate(timeChannels, { socket, rounds: REVIEWS_TIMED });
      figures["review round trip in the page, median ms"] = rounded(median(throughPage));
      figures["plan on a new channel, median ms"] = rounded(median(channels.fresh));
      figures["plan on a channel kept open, median ms"] = rounded(median(channels.kept));
      figures["plan asked of the helper directly, median ms"] = rounded(median(direct));

      await apply(frame);
      await frame.locator("#review-dialog").waitFor({ state: "hidden" });
      assert.match(await text(frame.locator("#status")), /^Done\. Quick disconnect: off → on; Time Machine share: no share → TimeMachine/);
      twin.command("disconnect-quick", "set", "on");
      twin.command("timemachine", "set", "TimeMachine");
      for (const file of ["etc/afp.conf", "etc/kova/timemachine.conf"]) {
        assert.equal(sandbox.read(file), twin.read(file), file);
      }
      assert.notEqual(sandbox.read("etc/afp.conf"), before.afp, "the file changed on disk");
      assert.equal(await text(frame.locator("#time-machine-current")), "TimeMachine");
      await screenshot(page, "05-applied");

      figures["resident KiB"] = {
        "cockpit-ws": pidsNamed("cockpit-ws").map(residentKiB),
        "cockpit-session": pidsNamed("cockpit-session").map(residentKiB),
        "cockpit-bridge": editor.processes().filter((p) => p.name === "cockpit-bridge").map((p) => residentKiB(p.pid)),
        "kovaafp-helper": residentKiB(helper.pid),
      };
    } finally {
      await close();
      twin.end();
      await end();
    }
  });

  test("a part the helper cannot read is marked in its group, and the watch tells when it can be read again", needsHelper, async () => {
    const { sandbox, end } = await withHelper();
    const { page, close } = await session();
    const stored = path.join(sandbox.root, "etc/kova/timemachine.conf");
    const kept = fs.readFileSync(stored);
    try {
      // A stored share with a control character: only the Time Machine part cannot be read.
      fs.writeFileSync(stored, Buffer.concat([kept, Buffer.from("afp_enabled=yes\nafp_share=Time\x01Machine\n", "latin1")]));
      const [told] = (await askHelper(socket, { op: "document" })).result.document.unreadable;
      assert.equal(told.part, "time_machine");
      await logIn(page, ws, editor);
      const frame = await openFromMenu(page);
      const note = frame.locator("#time-machine-unreadable");
      await note.waitFor({ state: "visible", timeout: SHOWN_MS });
      assert.equal(
        await note.textContent(),
        `This part could not be read: ${told.message.replace(/\.?$/, ".")} No change can be applied until it can.`,
      );
      assert.equal(await frame.locator("#time-machine-share").isDisabled(), true);
      assert.equal(await frame.getByRole("switch", { name: "Quick disconnect" }).isDisabled(), false, "the rest takes edits");
      assert.equal(await text(frame.locator("#status")), "Part of the settings cannot be read now: the page marks it.");
      await screenshot(page, "10-unreadable-part");

      fs.writeFileSync(stored, kept);
      await frame.locator("#status.ok", { hasText: "The settings can be read again." }).waitFor({ timeout: SHOWN_MS });
      assert.equal(await note.isVisible(), false);
      assert.equal(await frame.locator("#time-machine-share").isDisabled(), false);
    } finally {
      fs.writeFileSync(stored, kept);
      await close();
      await end();
    }
  });

  test("a second writer's change meanwhile is a conflict: nothing of the draft is applied", needsHelper, async () => {
    const { sandbox, end } = await withHelper();
    const { page, close } = await session();
    try {
      await logIn(page, ws, editor);
      const frame = await openFromMenu(page);
      await frame.locator("#settings").waitFor({ timeout: SHOWN_MS });
      await frame.getByRole("textbox", { name: "Time Machine share" }).fill("Mine");
      await review(frame);
      sandbox.command("timemachine", "set", "Theirs");
      // The watch brings it while the plan is shown; the page plans again, on the
      // draft's own base, which applying then finds out of date.
      await frame.locator("#time-machine-share-mark.elsewhere").waitFor({ timeout: SHOWN_MS });
      await frame.locator("#review-status:not(.busy)").waitFor();
      await apply(frame);
      await frame.locator("#review-conflict").waitFor();
      assert.deepEqual(await frame.locator("#review-conflict-rows tr").first().locator("th, td").allTextContents(), [
        "Time Machine share", "no share", "Theirs", "Mine",
      ]);
      assert.match(sandbox.read("etc/kova/timemachine.conf"), /afp_share=Theirs/, "the other writer's change stands");
      await screenshot(page, "06-conflict");
    } finally {
      await close();
      await end();
    }
  });

  test("a change that fails half-way says what was done and what was not", needsHelper, async () => {
    const { sandbox, end } = await withHelper((prepared) => prepared.command("appletalk", "apply", "no", "Engineering"));
    const { page, close } = await session();
    try {
      await logIn(page, ws, editor);
      const frame = await openFromMenu(page);
      await frame.locator("#settings").waitFor({ timeout: SHOWN_MS });
      await frame.getByRole("switch", { name: "Quick disconnect" }).check();
      await frame.getByRole("switch", { name: "AppleTalk" }).check();
      await frame.getByRole("switch", { name: "Bonjour" }).check();
      fs.rmSync(path.join(sandbox.root, "usr/kova/etc/rc.atalk")); // the start script cannot be run
      await review(frame);
      await apply(frame);
      await frame.locator("#review-partial").waitFor();
      assert.ok((await frame.locator("#review-done > li").count()) > 0, "some steps were done");
      // The switch was stored before the script could not be run: partly done, not "not done".
      assert.match(await text(frame.locator("#review-partly-done li.failed")), /This step failed: /);
      assert.equal(
        await text(frame.locator("#review-status")),
        "Nothing that was done has been undone. Your remaining changes are kept.",
      );
      await screenshot(page, "07-half-way");
    } finally {
      await close();
      await end();
    }
  });

  test("a user neither in the group nor with administrative access sees the settings, cannot change them, and is told why", needsHelper, async () => {
    const { sandbox, end } = await withHelper();
    const files = { afp: sandbox.read("etc/afp.conf"), conf: sandbox.read("usr/kova/etc/afpd.conf") };
    const { page, close } = await session();
    try {
      const started = performance.now();
      await logIn(page, ws, viewer);
      const frame = await openFromMenu(page);
      // The values, read by a helper that runs as this user, not through the privileged one.
      await frame.locator("#settings").waitFor({ timeout: SHOWN_MS });
      await frame.locator("#events li").first().waitFor();
      figures["login to the settings shown read-only, ms"] = Math.round(performance.now() - started);
      const notice = frame.locator("#not-permitted");
      await notice.waitFor({ timeout: SHOWN_MS });
      assert.equal(await text(notice), NOT_PERMITTED(viewer.name));
      const quickDisconnect = frame.getByRole("switch", { name: "Quick disconnect" });
      assert.equal(await quickDisconnect.isChecked(), false);
      assert.equal(await frame.getByRole("combobox", { name: "Zone of the AFP server" }).inputValue(), "Engineering");
      assert.equal(await frame.locator("#status.failed").count(), 0, "nothing failed to be read");
      // Every form and the draft's buttons are out of reach, whatever the page's modules enable.
      const editable = await frame
        .locator("#settings form, #draft-bar")
        .evaluateAll((parts) => parts.filter((part) => !part.inert).map((part) => part.id || part.className));
      assert.deepEqual(editable, []);
      await quickDisconnect.click({ force: true });
      assert.equal(await quickDisconnect.isChecked(), false, "a click on an inert switch changes nothing");
      assert.equal(await text(frame.locator("#review")), "Review changes (0)", "no draft to review");
      assert.deepEqual({ afp: sandbox.read("etc/afp.conf"), conf: sandbox.read("usr/kova/etc/afpd.conf") }, files);
      await screenshot(page, "08-read-only");
    } finally {
      await close();
      await end();
    }
  });

  test("a user with a sudo rule turns on administrative access, and then may change the settings", needsHelper, async () => {
    const { sandbox, end } = await withHelper();
    const { page, close } = await session();
    try {
      await logIn(page, ws, admin);
      const frame = await openFromMenu(page);
      await frame.locator("#not-permitted").waitFor({ timeout: SHOWN_MS });
      assert.equal(await text(frame.locator("#not-permitted")), NOT_PERMITTED(admin.name), "not while access is limited");

      // Cockpit's own way: the "Limited access" button, the password, then the page again.
      await page.getByRole("button", { name: "Limited access" }).click();
      await page.getByRole("dialog").locator('input[type="password"]').fill(admin.password);
      await page.getByRole("dialog").getByRole("button", { name: "Authenticate" }).click();
      await page.getByText("Administrative access", { exact: true }).waitFor({ timeout: SHOWN_MS });
      // Read-only before, the settings were shown already: the notice going is the change.
      await frame.locator("#not-permitted").waitFor({ state: "hidden", timeout: SHOWN_MS });
      await frame.locator("#settings").waitFor({ timeout: SHOWN_MS });

      await frame.getByRole("switch", { name: "Bonjour" }).check();
      await review(frame);
      await apply(frame);
      await frame.locator("#review-dialog").waitFor({ state: "hidden" });
      assert.match(sandbox.read("etc/kova/units/bonjour.state"), /enabled=yes/, "applied through the root bridge");
      await screenshot(page, "09-administrative-access");
    } finally {
      await close();
      await end();
    }
  });

  test("the helper refuses a peer that is neither root nor in the group, even through a socket anyone may open", needsHelper, async () => {
    const { end } = await withHelper();
    try {
      // Modes set wide by mistake: the credentials are still checked.
      fs.chmodSync(path.dirname(socket), 0o755);
      fs.chmodSync(socket, 0o666);
      const peer = spawnSync(
        "setpriv",
        ["--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", python, path.join(here, "peer.py"), socket],
        { encoding: "utf8", timeout: 10000 },
      );
      assert.equal(peer.status, 0, peer.stderr);
      const lines = peer.stdout.trim().split("\n").map((line) => JSON.parse(line));
      assert.equal(lines.length, 1, "one line, then the connection is closed");
      assert.equal(lines[0].ok, false);
      assert.equal(lines[0].error.kind, "forbidden");
    } finally {
      await end();
    }
  });
});
