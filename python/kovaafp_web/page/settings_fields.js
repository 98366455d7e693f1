// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The fields of the settings document as the project's one table of them gives
// them (path, type, whether it can change, its name for a person), inlined in
// index.html by whoever serves the page. Read once, when first asked for: the
// modules are also loaded where there is no document (the Cockpit transport's tests).

const TABLE_ID = "settings-fields";

let table = null;

// Every row, in the order the document holds the fields.
export function fieldTable() {
  if (table === null) {
    const inlined = document.getElementById(TABLE_ID);
    if (!inlined) {
      throw new Error(`the page holds no #${TABLE_ID}: it was served without the table of the settings`);
    }
    table = JSON.parse(inlined.textContent);
  }
  return table;
}

// The fields a person can change, by their dotted paths.
export const changeableFields = () => fieldTable().filter((field) => field.changeable).map((field) => field.path);

// The row of a field, or undefined for a field the table does not have (a newer back end's).
export const fieldRow = (path) => fieldTable().find((field) => field.path === path);
