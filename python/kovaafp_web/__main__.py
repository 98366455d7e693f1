import sys

from kovaafp_web.cli import main

sys.exit(main())
