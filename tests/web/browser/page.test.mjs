// The settings page in Debian's chromium, over a sandbox: what a person sees and does.
//
// Each control is worked with the keyboard; its effect on the sandbox's files is
// compared with the kovaafp command's on a twin sandbox. Screenshots of each
// state go to KOVAAFP_WEB_SCREENSHOTS (default: web-screenshots in the build folder).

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
      return { url: announced[1], token, stop: () => child.kill("SIGTERM"), output: () => output };
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  child.kill("SIGKILL");
  throw new Error(`kovaafp-web did not start:\n${output}`);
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
  const context = await browser.newContext();
  const page = await context.newPage();
  const pageErrors = [];
  page.on("pageerror", (error) => pageErrors.push(error.message));
  const close = async () => {
    await context.close();
    server.stop();
    sandbox.end();
    assert.deepEqual(pageErrors, [], "the page raised no script error");
  };
  return { work, sandbox, server, page, close };
}

async function showPage(page, server) {
  await page.goto(`${server.url}#token=${server.token}`);
  await page.locator("#settings").waitFor({ state: "visible" });
}

async function screenshot(page, name) {
  fs.mkdirSync(screenshots, { recursive: true });
  await page.screenshot({ path: path.join(screenshots, `${name}.png`), fullPage: true });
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

// Does what act does on the page and waits for the answer to its request.
async function change(page, apiPath, act) {
  const answered = page.waitForResponse(
    (response) => response.url().endsWith(`/api/v1/${apiPath}`) && response.request().method() !== "GET",
  );
  await act();
  const response = await answered;
  await page.waitForFunction(() => document.querySelector('[aria-busy="true"]') === null);
  await page.waitForFunction(() => document.querySelector("#status:not(.busy)") !== null);
  return response;
}

async function statusText(page) {
  return (await page.locator("#status").textContent()).trim();
}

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

      const unlabelled = await page.evaluate(() =>
        [...document.querySelectorAll("input, select")]
          .filter((control) => control.labels.length === 0)
          .map((control) => control.id),
      );
      assert.deepEqual(unlabelled, []);
      await screenshot(page, "01-settings");
    } finally {
      await close();
    }
  });

  test("each control changes the sandbox as the command does", async () => {
    const { work, sandbox, server, page, close } = await openSettings(browser);
    const twin = Sandbox.make(path.join(work, "twin"));
    try {
      await showPage(page, server);

      await tabTo(page, "quick-disconnect");
      await change(page, "afp/quick-disconnect", () => page.keyboard.press("Space"));
      twin.command("disconnect-quick", "set", "on");
      assertSameAsCommand(sandbox, twin, "etc/afp.conf");
      assert.equal(await statusText(page), "Done. Quick disconnect: off → on.");
      assert.equal(await focusedId(page), "quick-disconnect", "the focus is where it was");

      await tabTo(page, "bonjour-enabled");
      await change(page, "bonjour", () => page.keyboard.press("Space"));
      twin.command("bonjour", "on");
      assertSameAsCommand(sandbox, twin, "etc/kova/units/bonjour.state");
      await page.locator("#events li", { hasText: "Bonjour Printer Broadcast: switched on" }).waitFor();

      await tabTo(page, "time-machine-share");
      await page.keyboard.type("TimeMachine");
      await change(page, "afp/apply", () => page.keyboard.press("Enter"));
      twin.command("afp-page", "apply", "TimeMachine");
      assertSameAsCommand(sandbox, twin, "etc/kova/timemachine.conf");
      assert.equal(await page.locator("#time-machine-current").textContent(), "TimeMachine");
      await screenshot(page, "02-changed");

      await tabTo(page, "time-machine-remove");
      await change(page, "afp/time-machine", () => page.keyboard.press("Enter"));
      twin.command("timemachine", "del", "TimeMachine");
      assertSameAsCommand(sandbox, twin, "etc/kova/timemachine.conf");
      assert.equal(await statusText(page), "Done. Time Machine share: TimeMachine → no share.");

      await tabTo(page, "zone");
      await page.keyboard.press("ArrowDown");
      await page.keyboard.press("ArrowDown"); // Engineering → Sales → Lab
      await tabTo(page, "server-zone-only");
      await change(page, "afp/server-zone", () => page.keyboard.press("Enter"));
      twin.command("zone", "set", "Lab");
      assertSameAsCommand(sandbox, twin, "usr/kova/etc/afpd.conf");
      assert.equal(await page.locator("#zone").inputValue(), "Lab");
    } finally {
      twin.end();
      await close();
    }
  });

  test("an AppleTalk apply shows it is busy, then restarts the daemons", async () => {
    const { work, sandbox, server, page, close } = await openSettings(browser);
    const twin = Sandbox.make(path.join(work, "twin"));
    try {
      await showPage(page, server);
      const before = sandbox.pids();
      assert.deepEqual(Object.keys(before).sort(), ["afpd", "atalkd"]);

      // The request waits here until the busy state has been seen.
      let release;
      const held = new Promise((resolve) => {
        release = resolve;
      });
      await page.route("**/api/v1/afp/appletalk", async (route) => {
        await held;
        await route.continue();
      });

      await tabTo(page, "appletalk-enabled");
      await page.keyboard.press("Space");
      await tabTo(page, "zone");
      await page.keyboard.press("ArrowDown"); // Engineering → Sales
      const switchedOff = change(page, "afp/appletalk", async () => {
        await tabTo(page, "appletalk-apply");
        await page.keyboard.press("Enter");
        await page.locator('#appletalk[aria-busy="true"]').waitFor();
        assert.equal(await page.locator("#appletalk-apply").isDisabled(), true);
        assert.match(await statusText(page), /Applying AppleTalk/);
        await screenshot(page, "03-busy");
        release();
      });
      await switchedOff;
      twin.command("appletalk", "apply", "no", "Sales");
      assertSameAsCommand(sandbox, twin, "etc/kovainfo.conf", "usr/kova/etc/afpd.conf");
      assert.match(await statusText(page), /AppleTalk: on → off/);
      assert.match(await statusText(page), /Zone of the AFP server: Engineering → Sales/);
      await page.unroute("**/api/v1/afp/appletalk");

      assert.equal(await focusedId(page), "appletalk-apply", "the focus is where it was");
      await tabTo(page, "appletalk-enabled", "Shift+Tab");
      await page.keyboard.press("Space");
      await change(page, "afp/appletalk", async () => {
        await tabTo(page, "appletalk-apply");
        await page.keyboard.press("Enter");
      });
      const afterwards = sandbox.pids();
      assert.deepEqual(Object.keys(afterwards).sort(), ["afpd", "atalkd"]);
      assert.notEqual(afterwards.afpd, before.afpd);
      assert.notEqual(afterwards.atalkd, before.atalkd);
      assert.match(await page.locator("#appletalk-running").textContent(), /the service runs/);
      await screenshot(page, "04-appletalk-applied");
    } finally {
      twin.end();
      await close();
    }
  });

  test("an invalid zone shows the error and changes nothing", async () => {
    // A zone with a carriage return inside (a file once saved with old Mac line
    // ends): atalkd.conf can hold it, a server name cannot.
    const prepare = (sandbox) => sandbox.append("usr/kova/etc/atalkd.conf", "eth1 -zone Lab\rTwo\n");
    const { sandbox, server, page, close } = await openSettings(browser, { prepare });
    try {
      await showPage(page, server);
      const files = sandbox.files();
      const pids = sandbox.pids();
      await page.locator("#zone").selectOption("Lab\rTwo");
      await tabTo(page, "appletalk-apply");
      const answer = await change(page, "afp/appletalk", () => page.keyboard.press("Enter"));
      assert.ok([409, 422].includes(answer.status()), `status ${answer.status()}`);
      await page.locator("#status.failed").waitFor();
      // Refused by the value rules before any call, in their words.
      assert.match(await statusText(page), /a zone cannot hold a double quote, blank, tab, carriage return/);
      assert.equal(await page.locator("#zone").inputValue(), "Engineering", "the stored zone shown again");
      assert.deepEqual(sandbox.files(), files);
      assert.deepEqual(sandbox.pids(), pids);
      await screenshot(page, "05-invalid-zone");
    } finally {
      await close();
    }
  });

  test("without a token the page says how to get one", async () => {
    const { page, server, close } = await openSettings(browser);
    try {
      await page.goto(server.url);
      const notice = page.locator("#no-token");
      await notice.waitFor({ state: "visible" });
      assert.match(await notice.textContent(), /Open the address that kovaafp-web printed/);
      assert.match(await notice.textContent(), /No access token was given/);
      assert.equal(await page.locator("#settings").isVisible(), false);
      await screenshot(page, "06-no-token");

      const refused = await page.context().newPage();
      await refused.goto(`${server.url}#token=not-the-token`);
      await refused.locator("#no-token-reason", { hasText: "refused this page's access token" }).waitFor();
      await screenshot(refused, "07-wrong-token");
    } finally {
      await close();
    }
  });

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
});
