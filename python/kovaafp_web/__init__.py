# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""kovaafp-web: the AFP settings page and its JSON API, an unprivileged front of kovaafp-helper."""
