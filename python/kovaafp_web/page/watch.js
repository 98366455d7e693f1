// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Follows the settings as they change elsewhere: the back end's event stream,
// read with fetch() because EventSource cannot send the token's header.

import { TokenMissing, openStream } from "./api.js";

const RECONNECT_MS = 2000;

// Calls handlers.settings({revision, document}) for each new state of the
// settings and handlers.failure({error}) when the back end could not read them,
// reconnecting after a lost connection; handlers.tokenMissing(reason) ends it.
// Returns a function that stops it.
export function watchSettings(handlers) {
  const stopper = new AbortController();
  follow(stopper.signal, handlers);
  return () => stopper.abort();
}

async function follow(signal, handlers) {
  while (!signal.aborted) {
    try {
      const response = await openStream("afp/watch", signal);
      for await (const message of messages(response.body, signal)) {
        if (message.event === "settings" || message.event === "failure") {
          handlers[message.event](JSON.parse(message.data));
        }
      }
    } catch (failure) {
      if (failure instanceof TokenMissing) {
        handlers.tokenMissing(failure.message);
        return;
      }
      // Otherwise lost or refused for now: tried again below.
    }
    await pause(RECONNECT_MS, signal);
  }
}

// The messages of a text/event-stream: blocks of "field: value" lines, each
// ended by an empty line; data lines of one message are joined by newlines.
async function* messages(body, signal) {
  const reader = body.pipeThrough(new TextDecoderStream()).getReader();
  let pending = "";
  let message = { event: "message", data: [] };
  while (!signal.aborted) {
    const { value, done } = await reader.read();
    if (done) {
      return;
    }
    pending += value;
    // A carriage return at the very end may be the first half of "\r\n".
    const lines = pending.split(/\r\n|\n|\r(?=[^])/);
    pending = lines.pop(); // a line not yet ended
    for (const line of lines) {
      if (line === "") {
        if (message.data.length > 0) {
          yield { event: message.event, data: message.data.join("\n") };
        }
        message = { event: "message", data: [] };
        continue;
      }
      const colon = line.indexOf(":");
      if (colon === 0) {
        continue; // a comment, such as a keep-alive
      }
      const field = colon < 0 ? line : line.slice(0, colon);
      const value = colon < 0 ? "" : line.slice(colon + 1).replace(/^ /, "");
      if (field === "event") {
        message.event = value;
      } else if (field === "data") {
        message.data.push(value);
      }
    }
  }
}

function pause(milliseconds, signal) {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, milliseconds);
    signal.addEventListener("abort", () => {
      clearTimeout(timer);
      resolve();
    });
  });
}
