// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The settings page's calls, carried to kovaafp-helper over a Cockpit channel:
// this module stands in for the web page's api.js and offers the same exports,
// so the page's own modules run unchanged inside Cockpit.
//
// Each call is one request line on a channel of its own, answered by one line
// (docs/helper.md). The channel runs as root where the user has turned on
// administrative access, else as the user; the helper decides by that uid.

/* global cockpit */

import { CallFailed, TokenMissing, describeFailedCall } from "./failures.js";

// The page's modules import these from api.js, as from the web page's.
export { CallFailed, TokenMissing };

export const PROTOCOL_VERSION = 1;
// The package's default; an administrator may name another socket in
// /etc/cockpit/kovaafp.override.json ({"config": {"helper-socket": PATH}}).
const DEFAULT_SOCKET = "/run/kovaafp/helper.sock";
// The same text as the web page's, though no token exists here: main.js imports it.
export const NO_TOKEN_GIVEN = "No access token was given to this page.";
const UNREACHABLE = "The settings service kovaafp-helper cannot be reached: is it running?";
const REFUSED_SOCKET = "This user may not reach the settings service kovaafp-helper.";
const CONFLICT = "The settings were changed elsewhere since this page read them.";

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

export async function readSettings() {
  const { document, revision } = await request({ op: "document" });
  return { document, revision };
}

export async function applyChanges(desired, revision) {
  return request({ op: "apply", desired, expect_revision: revision });
}

let socketPath = null;

// The socket named by the package's manifest, with the machine's overrides.
async function helperSocket() {
  socketPath ??= fetch("../manifests.json", { credentials: "same-origin" })
    .then((response) => response.json())
    .then((manifests) => manifests.kovaafp?.config?.["helper-socket"] ?? DEFAULT_SOCKET)
    .catch(() => DEFAULT_SOCKET);
  return socketPath;
}

// A channel to the helper, opened as the user's administrative access allows.
export async function openChannel() {
  return cockpit.channel({ payload: "stream", unix: await helperSocket(), superuser: "try" });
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

async function request(operation) {
  const id = ++lastId;
  const channel = await openChannel();
  return new Promise((resolve, reject) => {
    let answered = false;
    readLines(channel, (answer) => {
      if (answered || answer.id !== id) {
        return;
      }
      answered = true;
      channel.close();
      if (answer.ok) {
        resolve(answer.result);
      } else {
        reject(failureOf(answer.error));
      }
    });
    channel.addEventListener("close", (event, options) => {
      if (!answered) {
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
  return new CallFailed(describeCall(error), status, error);
}

// The failed call's message where the error carries the call, else the helper's words.
function describeCall(error) {
  return error.error?.function ? describeFailedCall(error.error) : error.message;
}
