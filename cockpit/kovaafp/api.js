// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The settings page's calls, carried to kovaafp-helper over a Cockpit channel:
// this module stands in for the web page's api.js and offers the same exports,
// so the page's own modules run unchanged inside Cockpit.
//
// Each call is one request line on a channel of its own; the helper answers one
// line. The channel asks for administrative access where the user has it turned
// on, else it runs as the user, and the helper decides by the peer's uid.

/* global cockpit */

export const HELPER_SOCKET = "/run/kovaafp/helper.sock";
export const PROTOCOL_VERSION = 1;
// The same text as the web page's, though no token exists here: main.js imports it.
export const NO_TOKEN_GIVEN = "No access token was given to this page.";
const UNREACHABLE = "The settings service kovaafp-helper cannot be reached: is it running?";
const REFUSED = "kovaafp-helper refused this user.";

export class TokenMissing extends Error {}

// A request the helper did not carry out, kept in the web back end's terms (an
// HTTP-like status and the answer) that the page's modules read.
export class CallFailed extends Error {
  constructor(message, status = 0, answer = null) {
    super(message);
    this.status = status;
    this.answer = answer;
  }
}

// Cockpit's session is the login: there is no token to take or to miss.
export const takeTokenFromAddress = () => false;
export const hasToken = () => true;

// The web back end's paths the page calls, as the helper's operations.
export async function call(method, path, body) {
  const [route, query] = path.split("?");
  if (method === "POST" && route === "afp/plan") {
    return (await request({ op: "plan", desired: body })).plan;
  }
  if (method === "GET" && route === "events") {
    const limit = Number(new URLSearchParams(query).get("limit") ?? 20);
    return { events: (await request({ op: "events", limit })).events };
  }
  throw new CallFailed(`The page asked for ${method} ${path}, which kovaafp-helper does not offer.`);
}

export async function readSettings() {
  const answer = await request({ op: "document" });
  return { document: answer.document, revision: answer.revision };
}

export async function applyChanges(desired, revision) {
  const answer = await request({ op: "apply", desired, revision });
  return { document: answer.document, revision: answer.revision, steps: answer.steps };
}

// A channel to the helper, opened as the user's administrative access allows.
export function openChannel() {
  return cockpit.channel({ payload: "stream", unix: HELPER_SOCKET, superuser: "try" });
}

// The lines that come in on a channel, each parsed as JSON, to onAnswer.
export function readLines(channel, onAnswer) {
  let pending = "";
  channel.addEventListener("message", (event, data) => {
    pending += data;
    let end;
    while ((end = pending.indexOf("\n")) >= 0) {
      const line = pending.slice(0, end);
      pending = pending.slice(end + 1);
      if (line.trim() !== "") {
        onAnswer(JSON.parse(line));
      }
    }
  });
}

// The failure of an answer, as the page's modules expect it.
export function failureOf(answer) {
  const error = answer.error ?? {};
  switch (error.kind) {
    case "conflict":
      return new CallFailed("The settings were changed elsewhere since this page read them.", 412, answer);
    case "partial":
      return new CallFailed(describeLibraryFailure(error), 409, answer);
    case "library":
      return new CallFailed(describeLibraryFailure(error), 409, answer);
    case "invalid":
      return new CallFailed(`Not accepted: ${error.message}`, 422, answer);
    case "forbidden":
      return new CallFailed(error.message ?? REFUSED, 403, answer);
    default:
      return new CallFailed(`kovaafp-helper answered: ${error.message ?? JSON.stringify(answer)}`, 500, answer);
  }
}

// The text of a channel that closed before its answer: why, in Cockpit's words.
export function closedMessage(options) {
  if (options.problem === "not-found") {
    return UNREACHABLE;
  }
  if (options.problem === "access-denied") {
    return REFUSED;
  }
  return `${UNREACHABLE} (${cockpit.message(options)})`;
}

function request(operation) {
  return new Promise((resolve, reject) => {
    const channel = openChannel();
    let answered = false;
    readLines(channel, (answer) => {
      answered = true;
      channel.close();
      if (answer.ok) {
        resolve(answer);
      } else {
        reject(failureOf(answer));
      }
    });
    channel.addEventListener("close", (event, options) => {
      if (!answered) {
        reject(new CallFailed(closedMessage(options)));
      }
    });
    channel.send(`${JSON.stringify({ v: PROTOCOL_VERSION, ...operation })}\n`);
  });
}

// The export's name is added where the helper's message does not carry it.
function describeLibraryFailure(error) {
  if (!error.function || (error.message ?? "").includes(error.function)) {
    return error.message;
  }
  return `${error.function} failed: ${error.message}`;
}
