# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""ansible-test with the Python packages of the machine instead of those it installs.

ansible-test gives each sanity test a virtual environment and fills it from the
package index with pip, which an offline machine cannot reach. Here each
environment is made with the system's site packages (pylint, pycodestyle,
yamllint, voluptuous, PyYAML, Jinja2 from the distribution) and nothing is
installed into it; every test still runs as ansible-test runs it, with its own
settings and its own ignore files.

Usage, from the collection's folder under ansible_collections/NAMESPACE/NAME:
    python3 sanity_offline.py sanity --local --python 3.11 [ansible-test options]
"""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

from ansible_test._internal import main
from ansible_test._internal import util
from ansible_test._internal import venv
from ansible_test._internal.commands import sanity


def create_virtual_environment(args, python, path, system_site_packages=False, pip=False):
    """ansible-test's own maker of environments, always with the system's site packages."""
    del system_site_packages  # always on
    return venv.create_virtual_environment(args, python, path, True, pip)


def skip_pip(args, python, commands, connection):
    """Installs nothing: the packages come from the system."""
    del args, python, commands, connection


format_command_output = util.format_command_output


def format_output_or_none(stdout, stderr):
    """This ansible-test's ansible-doc test reports output on stderr with no stdout (None),
    which its formatter cannot take: it would end in a traceback instead of the report."""
    return format_command_output(stdout or "", stderr or "")


sanity.create_virtual_environment = create_virtual_environment
sanity.run_pip = skip_pip
util.format_command_output = format_output_or_none

if __name__ == "__main__":
    main()
