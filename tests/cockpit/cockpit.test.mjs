// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The AFP settings inside Cockpit, in Debian's chromium: a person logs in
// through cockpit-ws and PAM, finds the page in the menu and uses it. Screenshots
// of each state go to KOVAAFP_COCKPIT_SCREENSHOTS; figures of each run to
// KOVAAFP_COCKPIT_FIGURES (JSON), for docs/cockpit.md.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { chromium } from "playwright-core";

import { ADMIN_GROUP, TestUser, ensureAdminGroup, pidsNamed, residentKiB, startCockpitWs } from "./host.mjs";

const packageFolder = process.env.KOVAAFP_COCKPIT_PACKAGE;
const screenshots = process.env.KOVAAFP_COCKPIT_SCREENSHOTS;
const figuresFile = process.env.KOVAAFP_COCKPIT_FIGURES;
const VIEWPORT = { width: 1280, height: 1000 };
const SHOWN_MS = 20000;
const NOT_PERMITTED = (name) => `The user ${name} is not permitted to change the AFP settings`;
const UNREACHABLE = /^The settings could not be read\. The settings service kovaafp-helper cannot be reached/;

const figures = {};

// --- a person's steps ----------------------------------------------------------------------

// Logs user in on Cockpit's own login page; resolves once the shell is up.
async function logIn(page, ws, user) {
  await page.goto(ws.url);
  await page.locator("#login-user-input").fill(user.name);
  await page.locator("#login-password-input").fill(user.password);
  await page.locator("#login-button").click();
  await page.getByRole("navigation", { name: "Global" }).waitFor({ timeout: SHOWN_MS });
}

// The AFP page, opened from Cockpit's menu: the frame it runs in.
async function openFromMenu(page) {
  await page.getByRole("navigation", { name: "Global" }).getByRole("link", { name: "AFP file service" }).click();
  await page.waitForURL(/\/kovaafp$/);
  return page.frameLocator('iframe[name="cockpit1:localhost/kovaafp"]');
}

async function screenshot(page, name) {
  fs.mkdirSync(screenshots, { recursive: true });
  await page.screenshot({ path: path.join(screenshots, `${name}.png`) });
}

// --- the suite -----------------------------------------------------------------------------

describe("the AFP settings in Cockpit", { timeout: 240000 }, () => {
  let browser;
  let ws;
  let group;
  let editor;
  let viewer;

  before(async () => {
    assert.ok(packageFolder && fs.existsSync(path.join(packageFolder, "manifest.json")), "KOVAAFP_COCKPIT_PACKAGE");
    group = ensureAdminGroup();
    editor = TestUser.make("kctest-editor", [ADMIN_GROUP]);
    viewer = TestUser.make("kctest-viewer");
    for (const user of [editor, viewer]) {
      user.installPackage(packageFolder);
    }
    ws = await startCockpitWs();
    browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });
  });

  after(async () => {
    await browser?.close();
    await ws?.stop();
    for (const user of [editor, viewer]) {
      if (user) {
        const reaped = await user.reap();
        figures[`reaped ${user.name}`] = reaped.map((process) => process.name).sort();
        user.remove();
      }
    }
    group?.remove();
    if (figuresFile) {
      fs.writeFileSync(figuresFile, `${JSON.stringify(figures, null, 2)}\n`);
    }
  });

  // A fresh browser context per person, closed after: its login ends with it.
  async function session(user) {
    const context = await browser.newContext({ viewport: VIEWPORT });
    const page = await context.newPage();
    return { page, close: () => context.close() };
  }

  test("the page is in Cockpit's menu and says so when kovaafp-helper does not run", async () => {
    const { page, close } = await session(editor);
    try {
      const started = performance.now();
      await logIn(page, ws, editor);
      const frame = await openFromMenu(page);
      const status = frame.locator("#status.failed");
      await status.waitFor({ timeout: SHOWN_MS });
      figures["login to the page's first answer, ms"] = Math.round(performance.now() - started);
      assert.match(await status.textContent(), UNREACHABLE);
      assert.equal(await frame.locator("#retry").isVisible(), true, "a way to try again");
      assert.equal(await frame.locator("#settings").isVisible(), false);
      assert.equal(await frame.locator("#no-token").isVisible(), false, "no token is asked for in Cockpit");
      assert.equal(await frame.locator("#not-permitted").isVisible(), false, "a member of the group may change them");
      await screenshot(page, "01-no-helper");

      const [wsPid] = [ws.pid];
      figures["resident KiB"] = {
        "cockpit-ws": residentKiB(pidsNamed("cockpit-ws")[0] ?? wsPid),
        "cockpit-session": pidsNamed("cockpit-session").map(residentKiB),
        "cockpit-bridge": editor.processes().filter((p) => p.name === "cockpit-bridge").map((p) => residentKiB(p.pid)),
      };
    } finally {
      await close();
    }
  });

  test("a user neither in the group nor with administrative access is told why the page is read-only", async () => {
    const { page, close } = await session(viewer);
    try {
      await logIn(page, ws, viewer);
      const frame = await openFromMenu(page);
      const notice = frame.locator("#not-permitted");
      await notice.waitFor({ timeout: SHOWN_MS });
      assert.equal(await notice.textContent().then((text) => text.trim()), NOT_PERMITTED(viewer.name));
      // Every form and the draft's buttons are out of reach, whatever the page's modules enable.
      const editable = await frame.locator("#settings form, #draft-bar").evaluateAll((parts) =>
        parts.filter((part) => !part.inert).map((part) => part.id),
      );
      assert.deepEqual(editable, []);
      await frame.locator("#status.failed").waitFor({ timeout: SHOWN_MS });
      await screenshot(page, "02-read-only-no-helper");
    } finally {
      await close();
    }
  });
});
