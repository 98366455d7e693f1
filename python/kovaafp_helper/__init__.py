# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""kovaafp-helper: the one privileged process, answering the settings operations on a unix socket.

The protocol, who may connect and the limits: docs/helper.md.
"""
