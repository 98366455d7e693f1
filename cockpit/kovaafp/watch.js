// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Follows the settings as they change elsewhere, over one long-lived channel to
// kovaafp-helper: stands in for the web page's watch.js, with the same export.

import { PROTOCOL_VERSION, openChannel, readLines } from "./api.js";

const RECONNECT_MS = 2000;

// Calls handlers.settings({revision, document}) for each new state of the
// settings and handlers.failure({error}) when the helper could not read them,
// opening the channel again after it was lost. Returns a function that stops it.
export function watchSettings(handlers) {
  let stopped = false;
  let channel = null;
  let timer = null;
  const follow = () => {
    channel = openChannel();
    readLines(channel, (message) => {
      if (message.event === "settings") {
        handlers.settings({ revision: message.revision, document: message.document });
      } else if (message.event === "failure") {
        handlers.failure({ error: message.error });
      }
    });
    channel.addEventListener("close", () => {
      if (!stopped) {
        timer = setTimeout(follow, RECONNECT_MS);
      }
    });
    channel.send(`${JSON.stringify({ v: PROTOCOL_VERSION, op: "watch" })}\n`);
  };
  follow();
  return () => {
    stopped = true;
    clearTimeout(timer);
    channel?.close();
  };
}
