// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Whether this user may change the settings here: administrative access turned on,
// or a member of the kovaafp group. The page's notice and the transport both ask;
// the helper decides again by the uid that reaches it.

/* global cockpit */

export const ADMIN_GROUP = "kovaafp";

let known = null;

// { user, member, admin }: admin is Cockpit's permission object, read live, since
// the user may turn administrative access on while the page is open.
export function userRights() {
  // One answer per Cockpit session object: the page has one, a test one per case.
  if (known?.session !== cockpit) {
    known = { session: cockpit, rights: readRights() };
  }
  return known.rights;
}

export function mayChange({ member, admin }) {
  return member || admin.allowed === true;
}

// cockpit.permission() for the group would reload the page whenever the group's
// answer differs from the superuser state, so the group is read from the user.
async function readRights() {
  const admin = cockpit.permission({ admin: true });
  const user = await cockpit.user();
  const member = (user.groups ?? []).includes(ADMIN_GROUP);
  if (admin.allowed === null) {
    await new Promise((resolve) => admin.addEventListener("changed", resolve, { once: true }));
  }
  return { user, member, admin };
}
