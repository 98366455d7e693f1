// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Follows the settings as they change elsewhere: the back end's event stream,
// read with fetch() because EventSource cannot send the token's header.

import { CallFailed, TokenMissing, openStream } from "./api.js";
import { SilentStream, messages } from "./event_stream.js";

const RECONNECT_MS = 2000;
// The back end sends a keep-alive every 15 s: two of them missed is a stopped peer.
const SILENCE_MS = 35000;

// Calls handlers.settings({revision, document}) for each new state of the
// settings and handlers.failure({error}) when the back end could not read them;
// handlers.lost(reason) when the stream cannot be had or went silent, and
// handlers.reached() each time it is open again; it reconnects by itself.
// handlers.tokenMissing(reason) ends it. Returns a function that stops it.
export function watchSettings(handlers) {
  const stopper = new AbortController();
  follow(stopper.signal, handlers);
  return () => stopper.abort();
}

async function follow(signal, handlers) {
  while (!signal.aborted) {
    try {
      const response = await openStream("afp/watch", signal);
      handlers.reached();
      for await (const message of messages(response.body, signal, SILENCE_MS)) {
        if (message.event === "settings" || message.event === "failure") {
          handlers[message.event](JSON.parse(message.data));
        }
      }
      // Ended by the back end, as when it goes down: the next open tells.
    } catch (failure) {
      if (failure instanceof TokenMissing) {
        handlers.tokenMissing(failure.message);
        return;
      }
      if (!signal.aborted) {
        handlers.lost(lossWords(failure));
      }
    }
    await pause(RECONNECT_MS, signal);
  }
}

function lossWords(failure) {
  if (failure instanceof CallFailed) {
    return failure.message;
  }
  if (failure instanceof SilentStream) {
    return `The back end has not answered for ${SILENCE_MS / 1000} s.`;
  }
  return "The connection to the back end was lost.";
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
