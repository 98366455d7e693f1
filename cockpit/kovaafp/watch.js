// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Follows the settings as they change elsewhere, over one long-lived channel to
// kovaafp-helper's watch: stands in for the web page's watch.js, same export.

import { openChannel, readLines, requestLine } from "./api.js";

const RECONNECT_MS = 2000;
const WATCH_ID = "watch";

// Calls handlers.settings({revision, document}) for each new state of the
// settings and handlers.failure({error}) when the helper could not read them,
// opening the channel again after it was lost. Returns a function that stops it.
export function watchSettings(handlers) {
  let stopped = false;
  let channel = null;
  let timer = null;
  const follow = async () => {
    channel = await openChannel();
    if (stopped) {
      channel.close();
      return;
    }
    readLines(channel, (message) => {
      if (message.event === "settings" || message.event === "failure") {
        handlers[message.event](message.data);
      }
    });
    channel.addEventListener("close", () => {
      if (!stopped) {
        timer = setTimeout(follow, RECONNECT_MS);
      }
    });
    channel.send(requestLine(WATCH_ID, { op: "watch" }));
  };
  follow();
  return () => {
    stopped = true;
    clearTimeout(timer);
    channel?.close();
  };
}
