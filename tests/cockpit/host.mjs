// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The machine around the Cockpit page: test users with passwords, the page
// installed for them, cockpit-ws on a free port of 127.0.0.1, and the cleanup of
// all of it, down to the processes that each login leaves behind.

import { execFileSync, spawn } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import net from "node:net";
import path from "node:path";

export const ADMIN_GROUP = "kovaafp";
const WS_PROGRAM = "/usr/lib/cockpit/cockpit-ws";
const WS_USER = "cockpit-wsinstance";
// Written into each test user's comment field: only such users are ever removed.
const MARK = "kovaafp cockpit test";
const WS_START_MS = 10000;
const REAP_MS = 5000;

function run(program, ...args) {
  return execFileSync(program, args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
}

function entryOf(database, name) {
  try {
    return run("getent", database, name).trim();
  } catch {
    return null; // getent exits 2 when there is no such entry
  }
}

// The group the helper lets change the settings, made if the machine lacks it.
export function ensureAdminGroup() {
  if (entryOf("group", ADMIN_GROUP) !== null) {
    return { made: false, remove() {} };
  }
  run("groupadd", "--system", ADMIN_GROUP);
  return { made: true, remove: () => run("groupdel", ADMIN_GROUP) };
}

export class TestUser {
  constructor(name, password) {
    this.name = name;
    this.password = password;
    const [, , uid, gid, , home] = entryOf("passwd", name).split(":");
    this.uid = Number(uid);
    this.gid = Number(gid);
    this.home = home;
  }

  // A user with a random password, in the given extra groups.
  static async make(name, groups = []) {
    const left = entryOf("passwd", name);
    if (left !== null) {
      if (left.split(":")[4] !== MARK) {
        throw new Error(`a user ${name} exists and is not one of these tests': not touched`);
      }
      const leftUser = new TestUser(name, ""); // left by a run that was killed
      await leftUser.reap();
      leftUser.remove();
    }
    const options = ["--create-home", "--shell", "/bin/bash", "--comment", MARK];
    if (groups.length > 0) {
      options.push("--groups", groups.join(","));
    }
    run("useradd", ...options, name);
    const password = crypto.randomBytes(12).toString("base64url");
    execFileSync("chpasswd", { input: `${name}:${password}\n` });
    return new TestUser(name, password);
  }

  // The package as `cmake --install` laid it out, where this user's bridge looks.
  installPackage(packageFolder) {
    const target = path.join(this.home, ".local/share/cockpit/kovaafp");
    fs.mkdirSync(path.dirname(target), { recursive: true });
    fs.cpSync(packageFolder, target, { recursive: true });
    run("chown", "-R", `${this.uid}:${this.gid}`, path.join(this.home, ".local"));
  }

  // A sudo rule for this user, as an administrator who may have administrative
  // access in Cockpit (after typing the password); returns what removes it.
  allowSudo() {
    const rule = path.join("/etc/sudoers.d", this.name);
    fs.writeFileSync(rule, `${this.name} ALL=(ALL) ALL\n`, { mode: 0o440, flag: "wx" });
    return () => fs.rmSync(rule, { force: true });
  }

  // A Cockpit override of the package's manifest, in this user's own config folder.
  overrideManifest(override) {
    const folder = path.join(this.home, ".config/cockpit");
    fs.mkdirSync(folder, { recursive: true });
    fs.writeFileSync(path.join(folder, "kovaafp.override.json"), JSON.stringify(override));
    run("chown", "-R", `${this.uid}:${this.gid}`, path.join(this.home, ".config"));
  }

  // The processes that run as this user: the bridge, and what a login leaves
  // (the session's dbus-daemon, an ssh-agent).
  processes() {
    const found = [];
    for (const entry of fs.readdirSync("/proc")) {
      if (!/^\d+$/.test(entry)) {
        continue;
      }
      try {
        const status = fs.readFileSync(`/proc/${entry}/status`, "utf8");
        const realUid = Number(status.match(/^Uid:\s+(\d+)/m)[1]);
        if (realUid === this.uid) {
          found.push({ pid: Number(entry), name: status.match(/^Name:\s+(.*)$/m)[1] });
        }
      } catch {
        // ended while being read
      }
    }
    return found;
  }

  // Ends this user's processes, each by its pid: TERM, then KILL after a while.
  async reap() {
    for (const signal of ["SIGTERM", "SIGKILL"]) {
      const left = this.processes();
      for (const { pid } of left) {
        try {
          process.kill(pid, signal);
        } catch {
          // gone already
        }
      }
      const deadline = Date.now() + REAP_MS;
      while (this.processes().length > 0 && Date.now() < deadline) {
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      if (this.processes().length === 0) {
        return left;
      }
    }
    throw new Error(`processes of ${this.name} outlived SIGKILL: ${JSON.stringify(this.processes())}`);
  }

  remove() {
    run("userdel", "--remove", this.name);
  }
}

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// cockpit-ws as its own unprivileged user, without TLS, on 127.0.0.1 only: it
// starts cockpit-session (setuid, for that user's group) for each login.
export async function startCockpitWs() {
  const port = await freePort();
  const child = spawn(
    "setpriv",
    [`--reuid=${WS_USER}`, `--regid=${WS_USER}`, "--init-groups", "--",
     WS_PROGRAM, "--no-tls", "--port", String(port), "--address", "127.0.0.1"],
    { stdio: ["ignore", "pipe", "pipe"] },
  );
  let output = "";
  child.stdout.on("data", (chunk) => (output += chunk));
  child.stderr.on("data", (chunk) => (output += chunk));
  const url = `http://127.0.0.1:${port}/`;
  const deadline = Date.now() + WS_START_MS;
  while (Date.now() < deadline && child.exitCode === null) {
    if (await answers(url)) {
      return {
        url,
        pid: child.pid,
        output: () => output,
        stop: () => stopChild(child),
      };
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  child.kill("SIGKILL");
  throw new Error(`cockpit-ws did not answer on ${url}:\n${output}`);
}

async function answers(url) {
  try {
    return (await fetch(url)).ok;
  } catch {
    return false;
  }
}

export function stopChild(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) {
      resolve();
      return;
    }
    child.once("exit", () => resolve());
    child.kill("SIGTERM");
  });
}

// Resident memory of a process, in KiB, from its status.
export function residentKiB(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
  return Number(status.match(/^VmRSS:\s+(\d+) kB/m)[1]);
}

// The pids of the processes named name (comm), among all of the machine's.
export function pidsNamed(name) {
  return fs
    .readdirSync("/proc")
    .filter((entry) => /^\d+$/.test(entry))
    .filter((entry) => {
      try {
        return fs.readFileSync(`/proc/${entry}/comm`, "utf8").trim() === name;
      } catch {
        return false;
      }
    })
    .map(Number);
}

// kovaafp-helper over a sandbox, on socket (its folder made by the helper, of the
// admin group); resolves once it answers a connection.
export async function startHelper(program, root, socket) {
  const child = spawn(program, ["--root", root, "--socket", socket], { stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  child.stdout.on("data", (chunk) => (output += chunk));
  child.stderr.on("data", (chunk) => (output += chunk));
  const deadline = Date.now() + WS_START_MS;
  while (Date.now() < deadline && child.exitCode === null) {
    if (await connects(socket)) {
      return { pid: child.pid, output: () => output, stop: () => stopChild(child) };
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  child.kill("SIGKILL");
  throw new Error(`kovaafp-helper did not listen on ${socket}:\n${output}`);
}

function connects(socket) {
  return new Promise((resolve) => {
    const connection = net.createConnection(socket);
    connection.once("connect", () => {
      connection.destroy();
      resolve(true);
    });
    connection.once("error", () => resolve(false));
  });
}

// One request to the helper from this process, as root; resolves with its answer.
export function askHelper(socket, request) {
  return new Promise((resolve, reject) => {
    const connection = net.createConnection(socket);
    let received = "";
    connection.setEncoding("utf8");
    connection.on("data", (chunk) => {
      received += chunk;
      const end = received.indexOf("\n");
      if (end >= 0) {
        connection.destroy();
        resolve(JSON.parse(received.slice(0, end)));
      }
    });
    connection.on("error", reject);
    connection.write(`${JSON.stringify({ v: 1, id: 1, ...request })}\n`);
  });
}
