// What a change did, in words: the settings document before and after, compared.

const onOff = (value) => (value ? "on" : "off");
const zoneName = (zone) => (zone === "" ? "no zone" : zone);
const shareName = (share) => (share === null ? "no share" : share);

// Each setting the page shows: its name and how its value reads.
const SETTINGS = [
  ["Quick disconnect", (d) => d.quick_disconnect, onOff],
  ["AppleTalk", (d) => d.appletalk.enabled, onOff],
  ["AppleTalk service", (d) => d.appletalk.running, (v) => (v ? "running" : "not running")],
  ["Zone of the AFP server", (d) => d.appletalk.server_zone, zoneName],
  ["Time Machine share", (d) => d.time_machine.share, shareName],
  ["Bonjour", (d) => d.bonjour.enabled, onOff],
];

// One line per setting that differs, such as "Bonjour: off → on".
export function describeChanges(before, after) {
  const lines = [];
  for (const [name, valueOf, words] of SETTINGS) {
    const old = valueOf(before);
    const now = valueOf(after);
    if (old !== now) {
      lines.push(`${name}: ${words(old)} → ${words(now)}`);
    }
  }
  return lines;
}

// The server's name is rewritten with every zone change: its host part becomes
// this machine's short host name, which the back end does not report.
export function describeServerName(after) {
  const zone = after.appletalk.server_zone;
  const name = zone === "" ? "the machine's short host name alone" : `the machine's short host name and ":AFPServer@${zone}"`;
  return `The AFP server's name is rewritten too: it is now ${name}.`;
}
