// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The back end's API, called with the page's token.
//
// The token comes in the address's fragment, which the browser never sends, and
// is kept in sessionStorage for this tab. It goes out as a header, never as a
// cookie, so no other site can have the browser send it.

import { CallFailed, NoAnswer, TokenMissing, describeBusy, describeFailedCall } from "./failures.js";

const TOKEN_KEY = "kovaafp-web-token";
export const NO_TOKEN_GIVEN = "No access token was given to this page.";
const REFUSED_TOKEN = "The back end refused this page's access token.";
const UNREACHABLE = "The back end cannot be reached: is kovaafp-web still running?";
// Longer than the back end's own deadlines for a read, so that its 503 comes first.
export const READ_DEADLINE_MS = 20000;
// An apply waits for its locks and for the daemons it started; past this its
// outcome is unknown, not failed.
const APPLY_DEADLINE_MS = 60000;

export { CallFailed, NoAnswer, TokenMissing };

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
  const headers = { "If-Match": `"${revision}"` };
  return (await send("PATCH", "afp", desired, headers, APPLY_DEADLINE_MS)).answer;
}

// The response of a request that stays open (the watch), for its body's stream:
// the deadline holds until its head has come; signal ends it.
export async function openStream(path, signal) {
  const deadline = new Deadline(READ_DEADLINE_MS, signal);
  try {
    const response = await fetchWithToken("GET", path, undefined, {}, deadline);
    if (!response.ok) {
      await failed(response);
    }
    return response;
  } finally {
    deadline.end();
  }
}

// The whole answer within the deadline: the body is read before it ends.
async function send(method, path, body, extraHeaders = {}, milliseconds = READ_DEADLINE_MS) {
  const deadline = new Deadline(milliseconds);
  try {
    const response = await fetchWithToken(method, path, body, extraHeaders, deadline);
    if (!response.ok) {
      await failed(response);
    }
    return { answer: await response.json(), response };
  } catch (failure) {
    throw deadline.passed ? new NoAnswer(deadline.words()) : failure;
  } finally {
    deadline.end();
  }
}

async function fetchWithToken(method, path, body, extraHeaders, deadline) {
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
      signal: deadline.signal,
    });
  } catch (failure) {
    if (deadline.passed) {
      throw new NoAnswer(deadline.words());
    }
    if (failure.name === "AbortError") {
      throw failure;
    }
    throw new CallFailed(UNREACHABLE);
  }
}

// The time one request may take, ended early by an outer signal (the watch's
// stop). A timer of the page's own, not AbortSignal.timeout, so that a test's
// clock can move it.
class Deadline {
  constructor(milliseconds, outer = null) {
    this.milliseconds = milliseconds;
    this.passed = false;
    this.controller = new AbortController();
    this.timer = setTimeout(() => {
      this.passed = true;
      this.controller.abort();
    }, milliseconds);
    // Kept past end(): a stream's body is still ended by its outer signal.
    outer?.addEventListener("abort", () => this.controller.abort(), { once: true });
    if (outer?.aborted) {
      this.controller.abort();
    }
  }

  get signal() {
    return this.controller.signal;
  }

  words() {
    return `The back end did not answer within ${this.milliseconds / 1000} s.`;
  }

  end() {
    clearTimeout(this.timer);
  }
}

async function failed(response) {
  const answer = await response.json().catch(() => null);
  if (response.status === 401) {
    sessionStorage.removeItem(TOKEN_KEY);
    throw new TokenMissing(REFUSED_TOKEN);
  }
  const retryAfter = response.headers.get("Retry-After");
  throw new CallFailed(describeFailure(response.status, answer, retryAfter), response.status, answer);
}

// The revision in an ETag, which comes quoted.
function revisionOf(response) {
  return (response.headers.get("ETag") ?? "").replace(/^(W\/)?"(.*)"$/, "$2");
}

function describeFailure(status, answer, retryAfter) {
  if (status === 503) {
    return describeBusy(answer?.error?.message ?? answer?.detail, retryAfter);
  }
  if (status === 409 && answer?.error) {
    return describeFailedCall(answer.error);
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
