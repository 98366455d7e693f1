#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: afp_settings
short_description: Declare the AFP, AppleTalk, Time Machine and Bonjour settings of a storage machine
version_added: 7.0.0
description:
  - Brings the settings of the AFP file service and of the Apple services beside it to the values given,
    through the C(kovaafp) Python binding on the managed machine.
  - Every option is optional, and an option left out leaves its setting alone.
  - The module reads the current settings first and changes only those that differ, so a second run
    of the same play reports no change.
  - In check mode it reports what it would change and writes nothing.
  - In diff mode it returns the settings document before and after the run.
options:
  root:
    description:
      - A sandbox root for this host; every fixed path of the library is then taken under this folder,
        as with C(KOVA_ROOT).
      - Left out, the real system is configured, also when the play's environment sets C(KOVA_ROOT).
    type: path
  quick_disconnect:
    description:
      - Whether the AFP server's quick disconnect is on (a disconnect time of 0; off stores 48 hours).
    type: bool
  appletalk:
    description:
      - The AppleTalk switch, applied together with the server's zone in one call that restarts the AFP
        server daemon, and also the AppleTalk daemon when the switch changes.
      - The zone applied with it is I(zone), or the server's current zone when I(zone) is left out.
    type: bool
  zone:
    description:
      - The AppleTalk zone in which the AFP server announces itself; C("") for none.
      - With I(appletalk) it is applied together with the switch. Alone, only the server line of the AFP
        server's configuration is rewritten; the daemon reads it at its next start.
      - A text of at most 35 bytes without a double quote, blank, tab, line end or NUL, and one that fits the
        server line; a list or a bool is refused rather than written as its text.
    type: raw
  time_machine_share:
    description:
      - The share that Time Machine clients back up to over AFP; C("") for none, which switches Time
        Machine over AFP off.
      - Compared with the current share exactly, letter case included.
      - A text of at most 491 bytes without a NUL; a list or a bool is refused rather than written as its text.
    type: raw
  bonjour:
    description:
      - Whether the Bonjour service is switched on (its unit enabled and started).
    type: bool
extends_documentation_fragment:
  - action_common_attributes
attributes:
  check_mode:
    support: full
  diff_mode:
    support: full
  platform:
    platforms: posix
requirements:
  - The C(kovaafp) Python package and C(libkovaafp.so.7) on the managed machine (package C(python3-kovaafp)).
notes:
  - A call that the library refuses fails the host with the name of the export, its last error and
    what that code means. Settings changed before the failing call stay changed and are listed in
    C(changes).
  - Invalid options fail the host before any call of the library.
seealso:
  - module: kova.afp.afp_info
author:
  - libkovaafp developers (!UNKNOWN)
"""

EXAMPLES = r"""
- name: Quick disconnect on, AppleTalk on in zone Sales, Bonjour off
  kova.afp.afp_settings:
    quick_disconnect: true
    appletalk: true
    zone: Sales
    bonjour: false

- name: Back up Time Machine clients to the share TimeMachine
  kova.afp.afp_settings:
    time_machine_share: TimeMachine

- name: No Time Machine share, and no zone in the server's name
  kova.afp.afp_settings:
    time_machine_share: ""
    zone: ""

- name: Work on a sandbox copy of the machine's files
  kova.afp.afp_settings:
    root: /srv/kova-sandbox
    quick_disconnect: false
"""

RETURN = r"""
changes:
  description:
    - The settings that differed from the options, in the order they were changed; in check mode, those
      that would be changed. Each is the name of its option.
  returned: always
  type: list
  elements: str
  sample: [quick_disconnect, zone]
settings:
  description:
    - The settings document after the run; in check mode, as the run would leave it.
  returned: success
  type: dict
  contains:
    quick_disconnect:
      description: Whether quick disconnect is on.
      type: bool
      returned: success
    appletalk:
      description: The AppleTalk switch, whether the AppleTalk service runs, the server's zone and the zones of the interfaces.
      type: dict
      returned: success
      sample: {"enabled": true, "running": true, "server_zone": "Sales", "zones": []}
    time_machine:
      description: The Time Machine share, null when there is none.
      type: dict
      returned: success
      sample: {"share": "TimeMachine"}
    bonjour:
      description: Whether the Bonjour service is on.
      type: dict
      returned: success
      sample: {"enabled": false}
diff:
  description: The settings document before and after the run, in the form of C(settings).
  returned: in diff mode
  type: dict
  contains:
    before:
      description: The settings document as the module found it.
      type: dict
      returned: in diff mode
    after:
      description: The settings document after the run; in check mode, as the run would leave it.
      type: dict
      returned: in diff mode
function:
  description: The C export whose call failed.
  returned: failure of a call
  type: str
  sample: KOREAppleSetZone
last_error:
  description: The library's last error after the failed call, in hexadecimal; null where the export records none.
  returned: failure of a call
  type: str
  sample: "0x0400"
"""

import copy

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.kova.afp.plugins.module_utils import kova_afp

ARGUMENT_SPEC = dict(
    root=kova_afp.ROOT_ARGUMENT,
    quick_disconnect=dict(type="bool"),
    appletalk=dict(type="bool"),
    # raw: a list or a bool in the play is refused, not written as its text.
    zone=dict(type="raw"),
    time_machine_share=dict(type="raw"),
    bonjour=dict(type="bool"),
)

# Each text option and the binding's value rules that it meets.
TEXT_OPTIONS = (("zone", "appletalk.server_zone"), ("time_machine_share", "time_machine.share"))


class ConcurrentChange(Exception):
    """Another writer changed a setting between the module's read and its write."""


class Step:
    """One setting that differs: the call that changes it and its effect on the document."""

    def __init__(self, settings, change, predict):
        self.settings = settings
        self.change = change
        self.predict = predict


def check_options(module):
    """Refuses options that no call could take, with the binding's value rules and their
    words; runs before any call of the library that changes a setting."""
    kova_afp.check_root(module)
    kova_afp.require_binding(module)
    kova_afp.select_root(module)
    kovaafp = kova_afp.kovaafp
    for name, field in TEXT_OPTIONS:
        value = module.params[name]
        if value is None or (name == "time_machine_share" and value == ""):
            continue  # left out, or no share
        try:
            kovaafp.check_value(field, value)
            if name == "zone":
                kovaafp.check_server_line_room(value)
        except kovaafp.Refusal as refusal:
            module.fail_json(msg="%s: %s%s" % (name, refusal.reason, refusal.detail), option=name)


def mark_current_zone(appletalk, zone):
    """The zone list's marks after the server's zone became zone: the listed zone of that
    exact name is current, or the first zone when none is."""
    zones = appletalk["zones"]
    named = [entry for entry in zones if entry["name"] == zone]
    for entry in zones:
        entry["current"] = entry in named if named else entry["first"]


def quick_disconnect_step(want):
    def predict(document):
        document["quick_disconnect"] = want

    return Step(["quick_disconnect"], lambda: kova_afp.kovaafp.set_quick_disconnect(want), predict)


def appletalk_step(settings, want_enabled, want_zone):
    def predict(document):
        document["appletalk"]["enabled"] = want_enabled
        document["appletalk"]["server_zone"] = want_zone
        mark_current_zone(document["appletalk"], want_zone)

    differing = []
    if want_enabled != settings["appletalk"]["enabled"]:
        differing.append("appletalk")
    if want_zone != settings["appletalk"]["server_zone"]:
        differing.append("zone")
    return Step(differing, lambda: kova_afp.kovaafp.set_appletalk(want_enabled, want_zone), predict)


def server_zone_step(want):
    def predict(document):
        document["appletalk"]["server_zone"] = want
        mark_current_zone(document["appletalk"], want)

    def change():
        if want:
            kova_afp.kovaafp.set_server_zone(want)
        else:
            kova_afp.kovaafp.clear_server_zone()

    return Step(["zone"], change, predict)


def time_machine_step(current, want):
    def predict(document):
        document["time_machine"]["share"] = want or None

    def change():
        # Set and delete both act only when the share is still the one read, so a
        # share changed meanwhile by another writer is reported, not overwritten.
        if want:
            stored = kova_afp.kovaafp.set_time_machine_share(want, current or "")
        else:
            stored = kova_afp.kovaafp.delete_time_machine_share(current)
        if not stored:
            raise ConcurrentChange("the Time Machine share changed from %r while it was being set" % current)

    return Step(["time_machine_share"], change, predict)


def bonjour_step(want):
    def predict(document):
        document["bonjour"]["enabled"] = want

    # False from set_bonjour means the unit was already so: nothing left to do.
    return Step(["bonjour"], lambda: kova_afp.kovaafp.set_bonjour(want), predict)


def planned_steps(settings, params):
    """The steps that bring settings to params, in the order they run."""
    steps = []
    if params["quick_disconnect"] is not None and params["quick_disconnect"] != settings["quick_disconnect"]:
        steps.append(quick_disconnect_step(params["quick_disconnect"]))

    current_zone = settings["appletalk"]["server_zone"]
    want_zone = current_zone if params["zone"] is None else params["zone"]
    if params["appletalk"] is not None:
        appletalk = appletalk_step(settings, params["appletalk"], want_zone)
        if appletalk.settings:
            steps.append(appletalk)
    elif want_zone != current_zone:
        steps.append(server_zone_step(want_zone))

    current_share = settings["time_machine"]["share"]
    want_share = params["time_machine_share"]
    if want_share is not None and (want_share or None) != current_share:
        steps.append(time_machine_step(current_share, want_share))

    if params["bonjour"] is not None and params["bonjour"] != settings["bonjour"]["enabled"]:
        steps.append(bonjour_step(params["bonjour"]))
    return steps


def main():
    module = AnsibleModule(argument_spec=ARGUMENT_SPEC, supports_check_mode=True)
    check_options(module)
    kova_afp.require_binding(module)
    kova_afp.select_root(module)

    before = kova_afp.read_settings(module, changed=False, changes=[])
    steps = planned_steps(before, module.params)
    done = []
    if module.check_mode:
        after = copy.deepcopy(before)
        for step in steps:
            step.predict(after)
            done.extend(step.settings)
    else:
        for step in steps:
            try:
                step.change()
            except kova_afp.kovaafp.Error as error:
                kova_afp.fail_for_error(module, error, changed=bool(done), changes=done)
            except ConcurrentChange as error:
                module.fail_json(msg=str(error), changed=bool(done), changes=done)
            done.extend(step.settings)
        after = kova_afp.read_settings(module, changed=bool(done), changes=done) if steps else before

    result = dict(changed=bool(done), changes=done, settings=after)
    if module._diff:
        result["diff"] = dict(before=before, after=after)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
