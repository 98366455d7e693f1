// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later
//
// The messages of a text/event-stream body, however its bytes are split
// between reads.

// The stream went silent for longer than it may: its peer is stopped or gone.
export class SilentStream extends Error {}

// Yields {event, data} for each message: blocks of "field: value" lines, each
// ended by an empty line; data lines of one message are joined by newlines.
// Throws SilentStream when no byte came for silenceMs.
export async function* messages(body, signal, silenceMs) {
  const reader = body.pipeThrough(new TextDecoderStream()).getReader();
  let pending = "";
  let message = { event: "message", data: [] };
  while (!signal.aborted) {
    const { value, done } = await readWithin(reader, silenceMs);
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

async function readWithin(reader, milliseconds) {
  let timer;
  const silence = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new SilentStream(`Nothing came for ${milliseconds / 1000} s.`)), milliseconds);
  });
  try {
    return await Promise.race([reader.read(), silence]);
  } catch (failure) {
    if (failure instanceof SilentStream) {
      reader.cancel().catch(() => {}); // the connection is given up
    }
    throw failure;
  } finally {
    clearTimeout(timer);
  }
}
