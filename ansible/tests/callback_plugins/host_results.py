# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: GPL-3.0-or-later

# A callback of the tests alone: each host's result of the play's last task to
# report on it, whole (diff and failure fields included, which the shipped
# callbacks abridge), as JSON in $KOVA_TEST_RESULTS/<host>.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
name: host_results
type: aggregate
short_description: Each host's last task result, whole, as JSON files
description:
  - Writes the last result of each host to a file named after the host in the folder C(KOVA_TEST_RESULTS).
requirements:
  - enabled in the test's configuration
"""

import json
import os

from ansible.plugins.callback import CallbackBase


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = "aggregate"
    CALLBACK_NAME = "host_results"
    CALLBACK_NEEDS_ENABLED = True

    def _write(self, result, **outcome):
        folder = os.environ["KOVA_TEST_RESULTS"]
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, result._host.get_name()), "w") as written:
            json.dump(dict(result._result, **outcome), written)

    def v2_runner_on_ok(self, result):
        self._write(result)

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self._write(result, failed=True)

    def v2_runner_on_unreachable(self, result):
        self._write(result, unreachable=True)
