# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""The API's routes, by what they serve: the settings, the changes, the plan, the watch, the events."""
