# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""python3 -m kovaafp_helper: the helper."""

import sys

from kovaafp_helper.start import main

sys.exit(main())
