# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

import sys

from kovaafp_web.cli import main

sys.exit(main())
