#!/usr/bin/python
# -*- coding: utf-8 -*-

# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# GNU General Public License v3.0+ (see COPYING or https://www.gnu.org/licenses/gpl-3.0.txt)
# SPDX-License-Identifier: GPL-3.0-or-later

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: afp_info
short_description: Read the AFP, AppleTalk, Time Machine and Bonjour settings of a storage machine
version_added: 7.0.0
description:
  - Returns the settings document of the managed machine, read through the C(kovaafp) Python binding;
    the same document that M(kova.afp.afp_settings) returns in diff mode.
  - Changes nothing.
options:
  root:
    description:
      - A sandbox root for this host; every fixed path of the library is then taken under this folder,
        as with C(KOVA_ROOT).
      - Left out, the real system is read, also when the play's environment sets C(KOVA_ROOT).
    type: path
extends_documentation_fragment:
  - action_common_attributes
attributes:
  check_mode:
    support: full
    details: It changes nothing in any mode.
  diff_mode:
    support: none
  platform:
    platforms: posix
requirements:
  - The C(kovaafp) Python package and C(libkovaafp.so.7) on the managed machine (package C(python3-kovaafp)).
notes:
  - A read that the library refuses fails the host with the name of the export, its last error and
    what that code means.
seealso:
  - module: kova.afp.afp_settings
author:
  - libkovaafp developers (@kovaafp)
"""

EXAMPLES = r"""
- name: Read the settings
  kova.afp.afp_info:
  register: afp

- name: Every machine announces its AFP server in zone Sales
  ansible.builtin.assert:
    that:
      - afp.settings.appletalk.server_zone == "Sales"
      - afp.settings.time_machine.share is none

- name: Keep the settings as facts for later plays
  ansible.builtin.set_fact:
    kova_afp_settings: "{{ afp.settings }}"
    cacheable: true
"""

RETURN = r"""
settings:
  description: The settings document of the machine.
  returned: success
  type: dict
  contains:
    quick_disconnect:
      description: Whether quick disconnect is on.
      type: bool
      returned: success
      sample: false
    appletalk:
      description: The AppleTalk settings.
      type: dict
      returned: success
      contains:
        enabled:
          description: The AppleTalk switch.
          type: bool
          returned: success
        running:
          description: Whether the AppleTalk service unit is active (the unit's state, not the daemons').
          type: bool
          returned: success
        server_zone:
          description: The zone in which the AFP server announces itself; empty for none.
          type: str
          returned: success
          sample: Engineering
        zones:
          description: The zones configured for the machine's interfaces, in file order.
          type: list
          elements: dict
          returned: success
          sample: [{"name": "Engineering", "current": true, "first": true}, {"name": "Sales", "current": false, "first": false}]
    time_machine:
      description: The Time Machine share served over AFP.
      type: dict
      returned: success
      contains:
        share:
          description: The share's name, null when there is none.
          type: str
          returned: success
          sample: TimeMachine
    bonjour:
      description: The Bonjour service.
      type: dict
      returned: success
      contains:
        enabled:
          description: Whether it is switched on.
          type: bool
          returned: success
    daemons:
      description: Whether a process of each daemon runs, found as the platform finds a process to end.
      type: dict
      returned: success
      contains:
        afpd:
          description: Whether the AFP server runs; null where the platform cannot tell.
          type: bool
          returned: success
        atalkd:
          description: Whether the AppleTalk daemon runs; null where the platform cannot tell.
          type: bool
          returned: success
function:
  description: The C export whose call failed.
  returned: failure of a call
  type: str
  sample: KOVAAFPDisconnectQuickGet
function_result:
  description: What the failed export returned, a negative number (usually C(-1)).
  returned: failure of a call
  type: int
  sample: -1
last_error:
  description: The library's last error after the failed call, in hexadecimal; null where the export records none.
  returned: failure of a call
  type: str
  sample: "0x0E09"
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.kova.afp.plugins.module_utils import kova_afp


def main():
    module = AnsibleModule(argument_spec=dict(root=kova_afp.ROOT_ARGUMENT), supports_check_mode=True)
    kova_afp.check_root(module)
    kova_afp.require_binding(module)
    kova_afp.select_root(module)
    module.exit_json(changed=False, settings=kova_afp.read_settings(module, changed=False))


if __name__ == "__main__":
    main()
