"""kovaafp-web: the AFP settings page and its JSON API over the kovaafp binding."""
