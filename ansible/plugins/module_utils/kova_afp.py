# -*- coding: utf-8 -*-
# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# GNU General Public License v3.0+ (see COPYING or https://www.gnu.org/licenses/gpl-3.0.txt)
# SPDX-License-Identifier: GPL-3.0-or-later

# What both modules of the collection share: finding the binding on the managed
# host, choosing the sandbox root, reading the settings document and turning a
# failed call of the library into a failed host.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import os
import traceback

from ansible.module_utils.basic import missing_required_lib

try:
    import kovaafp
except ImportError:
    kovaafp = None
    BINDING_IMPORT_ERROR = traceback.format_exc()
else:
    BINDING_IMPORT_ERROR = None

ROOT_VARIABLE = "KOVA_ROOT"

ROOT_ARGUMENT = dict(type="path")


def require_binding(module):
    """Fails the host when the kovaafp package cannot be imported there."""
    if kovaafp is None:
        module.fail_json(msg=missing_required_lib("kovaafp (package python3-kovaafp)"),
                         exception=BINDING_IMPORT_ERROR)


def check_root(module):
    """Fails the host when the root option names no folder; calls nothing."""
    root = module.params["root"]
    if root is None:
        return
    if not os.path.isabs(root):
        module.fail_json(msg="root must be an absolute path, got %r" % root)
    if not os.path.isdir(root):
        module.fail_json(msg="root %s is not a folder" % root)


def select_root(module):
    """Points the library at the root option's sandbox, or at the real system.

    The module is a process of its own, so changing its environment touches
    nothing else; without root a KOVA_ROOT inherited from the play is dropped,
    since no root means the real system.
    """
    root = module.params["root"]
    if root is None:
        os.environ.pop(ROOT_VARIABLE, None)
    else:
        os.environ[ROOT_VARIABLE] = root


def fail_for_error(module, error, **result):
    """Fails the host for a call the library refused; the binding's message names the
    export, its last error and what the code means, and the result gives each apart."""
    last_error = None if error.last_error is None else "0x%04X" % error.last_error
    module.fail_json(msg=str(error), function=error.function, function_result=error.result,
                     last_error=last_error, **result)


def call_or_fail(module, call, **result):
    """What call() returns, or a failed host when the library is missing or refuses the call."""
    try:
        return call()
    except kovaafp.LibraryNotFound as error:
        module.fail_json(msg=str(error), **result)
    except kovaafp.Error as error:
        fail_for_error(module, error, **result)


def read_settings(module, **result):
    """The settings document of the managed host, or a failed host."""
    return call_or_fail(module, kovaafp.settings_document, **result)
