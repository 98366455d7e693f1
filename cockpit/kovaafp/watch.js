// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Follows the settings as they change elsewhere, over one long-lived channel to
// kovaafp-helper's watch: stands in for the web page's watch.js, same export and
// the same handlers.

import { READ_DEADLINE_MS, closedMessage, noAnswerWords, openChannel, readLines, requestLine } from "./api.js";

const RECONNECT_MS = 2000;
const WATCH_ID = "watch";
const LOST = "The connection to the back end was lost.";

// Calls handlers.settings({revision, document}) for each new state of the
// settings and handlers.failure({error, unreadable}) when the helper could not
// read them (or some parts of them); handlers.lost(reason) when the watch cannot
// be had or its channel closed, and handlers.reached() each time the helper has
// taken the watch again; it reconnects by itself. handlers.tokenMissing is never
// called: the Cockpit session is the login. Returns a function that stops it.
export function watchSettings(handlers) {
  let stopped = false;
  let channel = null;
  let timer = null;
  const again = () => {
    if (!stopped) {
      timer = setTimeout(follow, RECONNECT_MS);
    }
  };
  const follow = async () => {
    try {
      channel = await openChannel();
    } catch {
      handlers.lost(LOST);
      again();
      return;
    }
    if (stopped) {
      channel.close();
      return;
    }
    const watching = channel;
    // One loss told per channel, whichever of its ends comes first.
    let lostTold = false;
    const lose = (reason) => {
      if (!lostTold && !stopped) {
        lostTold = true;
        handlers.lost(reason);
      }
    };
    // The helper answers the watch at once: silence past the deadline is a lost watch.
    let unanswered = setTimeout(() => {
      lose(noAnswerWords(READ_DEADLINE_MS));
      watching.close();
    }, READ_DEADLINE_MS);
    readLines(watching, (message) => {
      if (message.id !== WATCH_ID) {
        return;
      }
      if (message.ok === true) {
        clearTimeout(unanswered);
        handlers.reached();
      } else if (message.ok === false) {
        lose(message.error?.message ?? LOST);
        watching.close();
      } else if (message.event === "settings" || message.event === "failure") {
        handlers[message.event](message.data);
      }
    });
    watching.addEventListener("close", (event, options) => {
      clearTimeout(unanswered);
      lose(closedMessage(options));
      again();
    });
    watching.send(requestLine(WATCH_ID, { op: "watch" }));
  };
  follow();
  return () => {
    stopped = true;
    clearTimeout(timer);
    channel?.close();
  };
}
