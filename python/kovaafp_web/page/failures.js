// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// What the page's transports report when a call is not carried out, the same for
// the web back end's HTTP and for kovaafp-helper's channel in Cockpit.

export class TokenMissing extends Error {}

// A request the back end did not carry out: its status (the web API's) and answer
// are kept for the callers that show more than the message (a conflict, a
// half-way failure).
export class CallFailed extends Error {
  constructor(message, status = 0, answer = null) {
    super(message);
    this.status = status;
    this.answer = answer;
  }

  // Worth asking again as it was: the back end was busy, silent or gone.
  get transient() {
    return this.status === 0 || this.status === 503;
  }
}

// No answer came before the request's deadline: what it asked may still be done.
export class NoAnswer extends CallFailed {}

// A library call that failed, in words: the binding's message names the export;
// the name is added where it does not.
export function describeFailedCall(failedCall) {
  return failedCall.message.includes(failedCall.function)
    ? failedCall.message
    : `${failedCall.function} failed: ${failedCall.message}`;
}

// A back end too busy to answer now, in words: its reason and, when it gave one,
// how many seconds to wait.
export function describeBusy(reason, retryAfterSeconds) {
  const why = typeof reason === "string" ? ` (${reason})` : "";
  const when = /^\d+$/.test(String(retryAfterSeconds ?? "")) ? ` in ${retryAfterSeconds} s` : "";
  return `The back end cannot answer now${why}: try again${when}.`;
}
