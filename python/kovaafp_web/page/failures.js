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
}

// A library call that failed, in words: the binding's message names the export;
// the name is added where it does not.
export function describeFailedCall(failedCall) {
  return failedCall.message.includes(failedCall.function)
    ? failedCall.message
    : `${failedCall.function} failed: ${failedCall.message}`;
}
