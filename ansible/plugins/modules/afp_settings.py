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
  - The module asks the binding for a plan (C(kovaafp.plan)) on the settings read first, and runs its
    steps (C(kovaafp.apply)), which are only the calls whose settings differ, so a second run of the same play
    reports no change.
  - A host whose AppleTalk is stored as on but does not run is healed when I(appletalk=true) is declared;
    the switch is then applied off and on again, so that the AppleTalk start script runs.
  - In check mode it returns the plan and the settings the run would leave, and writes nothing.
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
  backup:
    description:
      - Keep a copy of every file that the run changes, made just before the first call, named as
        Ansible names backups (the file's name, a process number and a time stamp, then C(~)).
      - The copies are returned in C(backup_files).
    type: bool
    default: false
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
    what that code means. Nothing is undone; the result tells the steps done (C(done), their options in
    C(changes)), the step that failed (C(failed_step)) and those not done (C(not_done)), and C(changed) is true
    whenever the host's settings changed.
  - Settings changed by another writer between the module's read and its first call fail the host
    before any call.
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

- name: Switch AppleTalk off, keeping a copy of every file changed
  kova.afp.afp_settings:
    appletalk: false
    backup: true

- name: Work on a sandbox copy of the machine's files
  kova.afp.afp_settings:
    root: /srv/kova-sandbox
    quick_disconnect: false
"""

RETURN = r"""
changes:
  description:
    - The options whose settings the run changed, in the order they were changed; in check mode, those
      that it would change. After a failed call, those of the steps done before it.
  returned: always
  type: list
  elements: str
  sample: [quick_disconnect, zone]
settings:
  description:
    - The settings document after the run; in check mode, as the run would leave it (the plan's C(after)).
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
plan:
  description:
    - The binding's plan, C(kovaafp.Plan.as_json()), made from the settings read first.
  returned: when the settings could be read
  type: dict
  contains:
    base:
      description: The revision of the settings the plan was made from.
      type: str
      returned: always
      sample: 3f6c1a0b9d2e4f57
    steps:
      description:
        - The calls in the order they run; each names the export and its arguments, the dotted fields and
          the files it changes, the daemons it ends and starts, one sentence for a person, whether
          connected users are disconnected and whether it heals a service that does not run.
      type: list
      elements: dict
      returned: always
      sample: [{"export": "KOVAAFPDisconnectQuickSet", "arguments": [1], "fields": ["quick_disconnect"],
                "files": ["/etc/afp.conf"], "ends": [], "starts": [],
                "sentence": "Quick disconnect is switched on: the AFP server's disconnect time becomes 0.",
                "disconnects_users": false, "heals": false}]
    before:
      description: The settings document the plan was made from.
      type: dict
      returned: always
    after:
      description: The settings document the plan predicts.
      type: dict
      returned: always
done:
  description: The steps of the plan that were done, in the form of C(plan.steps).
  returned: when steps ran, also on the failure of a later one
  type: list
  elements: dict
failed_step:
  description:
    - The step whose call failed, in the form of C(plan.steps); C(failed) itself is Ansible's flag of a
      failed task.
  returned: failure of a step
  type: dict
not_done:
  description: The steps after the failed one, which were not run.
  returned: failure of a step
  type: list
  elements: dict
backup_files:
  description: The copies made of the files that the run changes; empty when none of them existed.
  returned: when I(backup=true) and steps ran
  type: list
  elements: str
  sample: ["/etc/afp.conf.4711.2026-12-25@02:10:33~"]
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

import os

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
    backup=dict(type="bool", default=False),
)

# Each text option and the binding's value rules that it meets.
TEXT_OPTIONS = (("zone", "appletalk.server_zone"), ("time_machine_share", "time_machine.share"))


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


OPTION_FIELDS = (
    # (option, dotted field of the settings document)
    ("quick_disconnect", "quick_disconnect"),
    ("appletalk", "appletalk.enabled"),
    ("zone", "appletalk.server_zone"),
    ("time_machine_share", "time_machine.share"),
    ("bonjour", "bonjour.enabled"),
)
FIELD_OPTIONS = dict((field, option) for option, field in OPTION_FIELDS)
# A heal brings the service and its daemons to what the appletalk option asked for.
for healed in ("appletalk.running", "daemons.afpd", "daemons.atalkd"):
    FIELD_OPTIONS[healed] = "appletalk"
# The zone list's marks follow the server's zone.
FIELD_OPTIONS["appletalk.zones"] = "zone"


def desired_document(params):
    """The partial settings document the options declare; an option left out is not in it."""
    desired = {}
    for option, field in OPTION_FIELDS:
        value = params[option]
        if value is None:
            continue
        if option == "time_machine_share" and value == "":
            value = None
        section, _, name = field.partition(".")
        if name:
            desired.setdefault(section, {})[name] = value
        else:
            desired[section] = value
    return desired


def changed_options(steps, fields=()):
    """The options whose settings the steps change, in the order the steps run, each once; then
    those of fields that a failed step changed."""
    options = []
    for field in [field for step in steps for field in step.fields] + list(fields):
        option = FIELD_OPTIONS.get(field)
        if option is not None and option not in options:
            options.append(option)
    return options


def make_plan(module, desired):
    """The binding's plan for desired on the settings read now, or a failed host."""
    kovaafp = kova_afp.kovaafp
    try:
        return kova_afp.call_or_fail(module, lambda: kovaafp.plan(desired), changed=False, changes=[])
    except kovaafp.Refusal as refusal:
        fail_for_refusal(module, refusal)


def fail_for_refusal(module, refusal, **result):
    """Fails the host for a value the binding refused before any call, naming the option."""
    option = FIELD_OPTIONS.get(refusal.field, refusal.field)
    module.fail_json(msg="%s: %s%s" % (option, refusal.reason, refusal.detail), option=option, changed=False,
                     changes=[], **result)


def back_up_changed_files(module, plan):
    """A copy of every existing file the plan changes, named as Ansible's backup_local names it."""
    root = module.params["root"]
    backups = []
    for path in dict.fromkeys(path for step in plan.steps for path in step.files):
        backup = module.backup_local(os.path.join(root, path.lstrip("/")) if root else path)
        if backup:
            backups.append(backup)
    return backups


def run_plan(module, plan, result):
    """Applies plan; a conflict or a failed step fails the host with what was done and what not."""
    kovaafp = kova_afp.kovaafp
    try:
        return kovaafp.apply(plan)
    except kovaafp.Refusal as refusal:
        fail_for_refusal(module, refusal, **result)
    except kovaafp.Conflict as conflict:
        module.fail_json(msg="the settings changed while the module ran: %s" % conflict, changed=False,
                         changes=[], settings=conflict.document, **result)
    except kovaafp.SettingsBusy as busy:
        module.fail_json(msg=str(busy), changed=False, changes=[], **result)
    except kovaafp.PartialApply as partial:
        # The failed step may have got half-way: the host changed wherever a read after it differs.
        changed = bool(partial.done) or partial.partly_done
        partly = [change["field"] for change in partial.changed]
        kova_afp.fail_for_error(module, partial, changed=changed, changes=changed_options(partial.done, partly),
                                done=[step.as_json() for step in partial.done], failed_step=partial.failed.as_json(),
                                not_done=[step.as_json() for step in partial.not_done], settings=partial.document,
                                partly_done=partial.partly_done, failed_step_changes=list(partial.changed),
                                not_running=list(partial.not_running), start_script_log=partial.log, **result)
    except kovaafp.Error as error:
        kova_afp.fail_for_error(module, error, changed=False, changes=[], **result)


def main():
    module = AnsibleModule(argument_spec=ARGUMENT_SPEC, supports_check_mode=True)
    check_options(module)

    plan = make_plan(module, desired_document(module.params))
    result = dict(plan=plan.as_json())
    if module.check_mode or not plan.steps:
        result.update(changed=bool(plan.steps), changes=changed_options(plan.steps), settings=plan.after)
    else:
        if module.params["backup"]:
            result["backup_files"] = back_up_changed_files(module, plan)
        applied = run_plan(module, plan, result)
        done = changed_options(applied.steps)
        if applied.document is None:
            module.fail_json(msg="every step was done, but the settings could not be read afterwards",
                             changed=True, changes=done, done=[step.as_json() for step in applied.steps], **result)
        result.update(changed=True, changes=done, settings=applied.document,
                      done=[step.as_json() for step in applied.steps])
    if module._diff:
        result["diff"] = dict(before=plan.before, after=result["settings"])
    module.exit_json(**result)


if __name__ == "__main__":
    main()
