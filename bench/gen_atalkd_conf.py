#!/usr/bin/python3

# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""Writes a large, realistic atalkd.conf for the zone-list benchmarks.

The same seed and options always give the same bytes (only random.random()
is used, whose sequence Python keeps stable), so figures taken on different
days are taken on the same file.

Lines: 16 interfaces that the sandbox reports, a few that it does not,
comments and blank lines; 1 to 3 "-zone" options a line in mixed letter case,
half of the names quoted, drawn with repeats from a pool of distinct names.
A small share of lines carries the awkward forms an administrator writes by
hand (tabs, leading blanks, "-zone" followed by an option, a quoted name with
a blank inside, '#' in the middle of a line, CR line ends), so that the awk
model and the library are compared on them too.
"""

import argparse
import random
import sys

REPORTED_INTERFACES = [
    "eth0", "eth1", "eth2", "eth3", "eth4", "eth5", "eth6", "eth7",
    "bond0", "bond1", "br0", "br1", "vlan10", "vlan20", "vlan30", "wlan0",
]
UNREPORTED_INTERFACES = ["lo", "eth8", "eth9", "tun0", "wlan1", "veth3fa2", "docker0"]

ZONE_WORDS = [
    "Sales", "Marketing", "Engineering", "Lab", "Library", "Studio", "Print",
    "Admin", "Finance", "Design", "Support", "Research", "Office", "Floor",
    "Building", "Annex", "North", "South", "East", "West", "Classroom", "Media",
    "Archive", "Prepress", "Twilight", "Campus", "Warehouse", "Reception",
]
ZONE_OPTION_SPELLINGS = ["-zone", "-zone", "-zone", "-Zone", "-ZONE", "-zOne"]
COMMENTS = [
    "# atalkd.conf: one line per interface",
    "# interface [ -seed ] [ -phase n ] [ -net first[-last] ] [ -addr net.node ] [ -zone name ]",
    "#",
    "# Zones of the second floor; keep in step with the router",
    ";old line kept for reference",
]


class Generator:
    def __init__(self, seed, zones):
        self._state = _Random(seed)
        self._zone_count = zones
        self._pool = [self._make_zone_name(i) for i in range(zones)]

    def _below(self, n):
        return self._state.below(n)

    def _chance(self, p):
        return self._state.chance(p)

    def _make_zone_name(self, index):
        words = 1 + self._below(2)
        parts = [ZONE_WORDS[self._below(len(ZONE_WORDS))] for _ in range(words)]
        name = "-".join(parts) + "-" + str(index)
        if self._chance(0.02):
            # Longer than a record holds: listed cut to its first 35 bytes.
            name = "Engineering-Building-West-Wing-Floor-" + name
        if self._chance(0.1):
            name = name.lower()
        return name

    def zone_name(self, index):
        return self._pool[index]

    def _zone_option(self):
        name = self._pool[self._below(self._zone_count)]
        option = ZONE_OPTION_SPELLINGS[self._below(len(ZONE_OPTION_SPELLINGS))]
        if self._chance(0.5):
            if self._chance(0.01):
                name = name + " Room"  # only the first word is listed
            name = '"' + name + '"'
        return option + " " + name

    def _network_options(self):
        options = []
        if self._chance(0.2):
            options.append("-seed")
        options.append("-phase " + ("2" if self._chance(0.9) else "1"))
        first = 1 + self._below(60000)
        options.append("-net %d-%d" % (first, first + self._below(500)))
        if self._chance(0.3):
            options.append("-addr %d.%d" % (first, 1 + self._below(253)))
        if self._chance(0.05):
            options.append("-router")
        return options

    def _interface_line(self, interface):
        tokens = [interface] + self._network_options()
        tokens += [self._zone_option() for _ in range(1 + self._below(3))]
        roll = self._below(1000)
        if roll < 5:
            tokens.insert(len(tokens) - 1, "-zone -dontroute")  # an option where a name belongs
        elif roll < 10:
            tokens.append("-zone")  # nothing behind it
        elif roll < 15:
            tokens.append("# -zone " + self._pool[self._below(self._zone_count)])
        separator = "\t" if roll >= 990 else " "
        line = separator.join(tokens)
        if 20 <= roll < 25:
            line = "  \t" + line
        if roll == 30:
            line += "\r"
        return line

    def line(self):
        roll = self._below(100)
        if roll < 5:
            return COMMENTS[self._below(len(COMMENTS))]
        if roll < 8:
            return ""
        if roll < 18:
            return self._interface_line(UNREPORTED_INTERFACES[self._below(len(UNREPORTED_INTERFACES))])
        return self._interface_line(REPORTED_INTERFACES[self._below(len(REPORTED_INTERFACES))])


class _Random:
    """random.random() only: its sequence is the same on every Python 3."""

    def __init__(self, seed):
        self._random = random.Random(seed).random

    def below(self, n):
        return int(self._random() * n)

    def chance(self, p):
        return self._random() < p


def write_file(path, lines, zones, seed, current_zone_path):
    generator = Generator(seed, zones)
    # The server's zone: a plain name put on one reported line a third of the
    # way in, so that the current mark falls inside the list.
    current_line = lines // 3
    current_zone = generator.zone_name(zones // 2)[:35]
    with open(path, "w", newline="\n", buffering=1 << 20) as out:
        chunk = []
        for number in range(lines):
            text = generator.line()
            if number == current_line:
                text = REPORTED_INTERFACES[3] + " -phase 2 -zone " + current_zone
            chunk.append(text)
            if len(chunk) == 4096:
                out.write("\n".join(chunk) + "\n")
                chunk = []
        if chunk:
            out.write("\n".join(chunk) + "\n")
    if current_zone_path:
        with open(current_zone_path, "w") as out:
            out.write(current_zone + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--lines", type=int, default=1000000, help="lines to write")
    parser.add_argument("--zones", type=int, default=0,
                        help="distinct zone names to draw from (default: lines / 5)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--output", help="file to write (default: standard output)")
    parser.add_argument("--current-zone-out", help="also write the zone for the server line here")
    parser.add_argument("--print-interfaces", action="store_true",
                        help="print the 16 reported interface names and exit")
    args = parser.parse_args()

    if args.print_interfaces:
        sys.stdout.write("\n".join(REPORTED_INTERFACES) + "\n")
        return 0
    if args.lines < 1:
        parser.error("--lines must be at least 1")
    zones = args.zones if args.zones > 0 else max(1, args.lines // 5)
    write_file(args.output or "/dev/stdout", args.lines, zones, args.seed, args.current_zone_out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
