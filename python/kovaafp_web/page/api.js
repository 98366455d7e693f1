// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The back end's API, called with the page's token.
//
// The token comes in the address's fragment, which the browser never sends, and
// is kept in sessionStorage for this tab. It goes out as a header, never as a
// cookie, so no other site can have the browser send it.

const TOKEN_KEY = "kovaafp-web-token";
export const NO_TOKEN_GIVEN = "No access token was given to this page.";
const REFUSED_TOKEN = "The back end refused this page's access token.";
const UNREACHABLE = "The back end cannot be reached: is kovaafp-web still running?";

export class TokenMissing extends Error {}

// A request the back end did not carry out: its status and answer are kept for
// the callers that show more than the message (a conflict, a half-way failure).
export class CallFailed extends Error {
  constructor(message, status = 0, answer = null) {
    super(message);
    this.status = status;
    this.answer = answer;
  }
}

// Stores the token that the address carries, if it does; true when it did.
export function takeTokenFromAddress() {
  const fragment = new URLSearchParams(location.hash.slice(1));
  const token = fragment.get("token");
  if (!token) {
    return false;
  }
  sessionStorage.setItem(TOKEN_KEY, token);
  // Out of the address bar and the history, where it could be copied along.
  history.replaceState(null, "", location.pathname + location.search);
  return true;
}

export function hasToken() {
  return sessionStorage.getItem(TOKEN_KEY) !== null;
}

// The answer of one request; throws TokenMissing or CallFailed.
export async function call(method, path, body) {
  return (await send(method, path, body)).answer;
}

// The settings document and its revision, which a change is later made against.
export async function readSettings() {
  const { answer, response } = await send("GET", "afp");
  return { document: answer, revision: revisionOf(response) };
}

// The changes of the partial document desired, made only if the settings are
// still at revision: the answer holds the document after, its revision and the
// steps done.
export async function applyChanges(desired, revision) {
  return (await send("PATCH", "afp", desired, { "If-Match": `"${revision}"` })).answer;
}

// The response of a request that stays open (the watch), for its body's stream.
export async function openStream(path, signal) {
  const response = await fetchWithToken("GET", path, undefined, {}, signal);
  if (!response.ok) {
    await failed(response);
  }
  return response;
}

async function send(method, path, body, extraHeaders = {}) {
  const response = await fetchWithToken(method, path, body, extraHeaders);
  if (!response.ok) {
    await failed(response);
  }
  return { answer: await response.json(), response };
}

async function fetchWithToken(method, path, body, extraHeaders, signal) {
  const token = sessionStorage.getItem(TOKEN_KEY);
  if (!token) {
    throw new TokenMissing(NO_TOKEN_GIVEN);
  }
  const headers = { Authorization: `Bearer ${token}`, ...extraHeaders };
  if (body !== undefined) {
    headers["Content-Type"] = "application/json";
  }
  try {
    return await fetch(`/api/v1/${path}`, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
      credentials: "omit",
      cache: "no-store",
      signal,
    });
  } catch (failure) {
    if (failure.name === "AbortError") {
      throw failure;
    }
    throw new CallFailed(UNREACHABLE);
  }
}

async function failed(response) {
  const answer = await response.json().catch(() => null);
  if (response.status === 401) {
    sessionStorage.removeItem(TOKEN_KEY);
    throw new TokenMissing(REFUSED_TOKEN);
  }
  throw new CallFailed(describeFailure(response.status, answer), response.status, answer);
}

// The revision in an ETag, which comes quoted.
function revisionOf(response) {
  return (response.headers.get("ETag") ?? "").replace(/^(W\/)?"(.*)"$/, "$2");
}

function describeFailure(status, answer) {
  if (status === 409 && answer?.error) {
    // The binding's message names the export; the name is added where it does not.
    const failure = answer.error;
    return failure.message.includes(failure.function)
      ? failure.message
      : `${failure.function} failed: ${failure.message}`;
  }
  if (status === 422 && Array.isArray(answer?.detail)) {
    return `Not accepted: ${answer.detail.map((problem) => problem.msg).join("; ")}`;
  }
  if (status === 412) {
    return "The settings were changed elsewhere since this page read them.";
  }
  const reason = typeof answer?.detail === "string" ? `: ${answer.detail}` : "";
  return `The back end answered ${status}${reason}.`;
}
