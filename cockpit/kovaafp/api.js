// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The settings page's calls, carried to kovaafp-helper over a Cockpit channel:
// this module stands in for the web page's api.js and offers the same exports,
// so the page's own modules run unchanged inside Cockpit.
//
// Each call is one request line on a channel of its own, answered by one line
// (docs/helper.md). A user who may change the settings reaches the helper's
// socket, as root where administrative access is on, else as the user, and the
// helper decides by that uid. Anyone else runs a read-only helper of their own,
// as themselves: it reads what their rights let them read and changes nothing.

/* global cockpit */

import { CallFailed, NoAnswer, TokenMissing, describeBusy, describeFailedCall } from "./failures.js";
import { mayChange, userRights } from "./rights.js";

// The page's modules import these from api.js, as from the web page's.
export { CallFailed, NoAnswer, TokenMissing };

export const PROTOCOL_VERSION = 1;
// The package's defaults; an administrator may name another socket, program or
// sandbox in /etc/cockpit/kovaafp.override.json ({"config": {"helper-socket": PATH}}).
const DEFAULT_CONFIG = { "helper-socket": "/run/kovaafp/helper.sock", "helper-program": "kovaafp-helper" };
// The same text as the web page's, though no token exists here: main.js imports it.
export const NO_TOKEN_GIVEN = "No access token was given to this page.";
const UNREACHABLE = "The settings service kovaafp-helper cannot be reached: is it running?";
const REFUSED_SOCKET = "This user may not reach the settings service kovaafp-helper.";
const CONFLICT = "The settings were changed elsewhere since this page read them.";
// The web page's deadlines: a read, and an apply that waits for its locks and for
// the daemons it started; past either the outcome is unknown, not failed.
export const READ_DEADLINE_MS = 20000;
const APPLY_DEADLINE_MS = 60000;

// The web API's status for each kind of the helper's errors that has one.
const STATUS_OF_KIND = {
  conflict: 412,
  partial: 409,
  failed: 409,
  refused: 422,
  forbidden: 403,
  busy: 503,
  fault: 500,
};

// Cockpit's session is the login: there is no token to take or to miss.
export const takeTokenFromAddress = () => false;
export const hasToken = () => true;

// The web API's paths that the page calls, as the helper's operations.
export async function call(method, path, body) {
  const [route, query] = path.split("?");
  if (method === "POST" && route === "afp/plan") {
    return (await request({ op: "plan", desired: body })).plan;
  }
  if (method === "GET" && route === "events") {
    const limit = Number(new URLSearchParams(query).get("limit") ?? 50);
    return request({ op: "events", limit });
  }
  throw new CallFailed(`The page asked for ${method} ${path}, which kovaafp-helper does not offer.`);
}

// A document with a part that cannot be read comes without a revision: no change
// can be based on it, as on the web page's without an ETag.
export async function readSettings() {
  const { document, revision } = await request({ op: "document" });
  return { document, revision: revision ?? "" };
}

export async function applyChanges(desired, revision) {
  return request({ op: "apply", desired, expect_revision: revision }, APPLY_DEADLINE_MS);
}

let config = null;

// The package's manifest config, with the machine's and the user's overrides.
async function helperConfig() {
  config ??= fetch("../manifests.json", { credentials: "same-origin" })
    .then((response) => response.json())
    .then((manifests) => ({ ...DEFAULT_CONFIG, ...manifests.kovaafp?.config }))
    .catch(() => DEFAULT_CONFIG);
  return config;
}

// A channel to the helper: its socket for a user who may change the settings
// (as root once administrative access is on), else a read-only helper run as
// the user on the channel's standard streams, its log kept out of the answers.
export async function openChannel() {
  const [{ "helper-socket": socket, "helper-program": program, "helper-root": root }, rights] =
    await Promise.all([helperConfig(), userRights()]);
  if (mayChange(rights)) {
    return cockpit.channel({ payload: "stream", unix: socket, superuser: "try" });
  }
  const sandbox = root ? ["--root", root] : [];
  return cockpit.channel({ payload: "stream", spawn: [program, "--stdio", "--read-only", ...sandbox], err: "message" });
}

export function requestLine(id, operation) {
  return `${JSON.stringify({ v: PROTOCOL_VERSION, id, ...operation })}\n`;
}

// Calls onMessage with each line that comes in on channel, parsed.
export function readLines(channel, onMessage) {
  let pending = "";
  channel.addEventListener("message", (event, data) => {
    pending += data;
    let end;
    while ((end = pending.indexOf("\n")) >= 0) {
      const line = pending.slice(0, end);
      pending = pending.slice(end + 1);
      if (line.trim() !== "") {
        onMessage(JSON.parse(line));
      }
    }
  });
}

// Why a channel closed before its answer came.
export function closedMessage(options) {
  if (options.problem === "not-found") {
    return UNREACHABLE;
  }
  if (options.problem === "access-denied") {
    return REFUSED_SOCKET;
  }
  return `${UNREACHABLE} (${cockpit.message(options)})`;
}

let lastId = 0;

export function noAnswerWords(milliseconds) {
  return `The back end did not answer within ${milliseconds / 1000} s.`;
}

// The answer of one operation within milliseconds, else NoAnswer; the deadline
// counts from the call, so a channel slow to open counts too. Past it the channel
// is closed: the helper still carries out a change whose channel closed, only
// its answer is given up.
async function request(operation, milliseconds = READ_DEADLINE_MS) {
  const id = ++lastId;
  const deadline = deadlineOf(milliseconds);
  const opening = openChannel();
  try {
    const channel = await Promise.race([opening, deadline.passing]);
    return await Promise.race([answerOf(channel, id, operation), deadline.passing]);
  } finally {
    deadline.end();
    opening.then((channel) => channel.close(), () => {});
  }
}

// A promise that fails with NoAnswer once milliseconds have passed, until end().
function deadlineOf(milliseconds) {
  let timer;
  const passing = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new NoAnswer(noAnswerWords(milliseconds))), milliseconds);
  });
  passing.catch(() => {}); // the deadline of a call already answered
  return { passing, end: () => clearTimeout(timer) };
}

function answerOf(channel, id, operation) {
  return new Promise((resolve, reject) => {
    let answered = false;
    readLines(channel, (answer) => {
      if (answered || answer.id !== id) {
        return;
      }
      answered = true;
      if (answer.ok) {
        resolve(answer.result);
      } else {
        reject(failureOf(answer.error));
      }
    });
    channel.addEventListener("close", (event, options) => {
      if (!answered) {
        answered = true;
        reject(new CallFailed(closedMessage(options)));
      }
    });
    channel.send(requestLine(id, operation));
  });
}

function failureOf(error) {
  const status = STATUS_OF_KIND[error.kind] ?? 500;
  if (error.kind === "conflict") {
    return new CallFailed(CONFLICT, status, error);
  }
  if (error.kind === "refused") {
    return new CallFailed(`Not accepted: ${error.field}: ${error.reason}`, status, error);
  }
  if (error.kind === "busy") {
    // The helper names no time to wait: the page says only to try again.
    return new CallFailed(describeBusy(error.error?.message ?? error.message), status, error);
  }
  return new CallFailed(describeCall(error), status, error);
}

// The failed call's message where the error carries the call, else the helper's words.
function describeCall(error) {
  return error.error?.function ? describeFailedCall(error.error) : error.message;
}
