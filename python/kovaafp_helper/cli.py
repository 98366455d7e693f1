# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""kovaafp-helper's command line: the sandbox, the socket, who may connect; then it serves until told to stop."""

import argparse
import asyncio
import logging
import os
import signal
import socket
import sys
from typing import Optional, Sequence

from kovaafp_helper.listening_socket import activated_socket, bound_socket, remove_socket
from kovaafp_helper.peer_credentials import Admission
from kovaafp_helper.server import HelperServer

DEFAULT_SOCKET = "/run/kovaafp/helper.sock"
DEFAULT_WEB_USER = "kovaafp-web"
DEFAULT_GROUP = "kovaafp"


def main(arguments: Optional[Sequence[str]] = None) -> int:
    parser = _parser()
    options = _checked(parser, parser.parse_args(arguments))
    logging.basicConfig(level=logging.INFO, format="kovaafp-helper: %(message)s", stream=sys.stderr)
    if options.root is not None:
        root = os.path.realpath(options.root)
        if not os.path.isdir(root):
            print(f"kovaafp-helper: --root {options.root}: no such folder", file=sys.stderr)
            return 2
        os.environ["KOVA_ROOT"] = root  # before the library's first call
    if options.stdio:
        asyncio.run(_serve_standard_streams())
        return 0
    admission = Admission.for_names(options.web_user, options.group)
    listener = activated_socket()
    own_socket: Optional[str] = None
    if listener is None:
        own_socket = _socket_path(options)
        listener = bound_socket(own_socket, admission.group_id)
    logging.getLogger("kovaafp_helper").info("listening on %s", own_socket or "the socket systemd passed")
    try:
        asyncio.run(_serve(listener, admission))
    finally:
        listener.close()
        if own_socket is not None:
            remove_socket(own_socket)
    return 0


class _HelpFormatter(argparse.HelpFormatter):
    """argparse's own, told the terminal's width: left to itself it imports shutil
    (with zlib and fnmatch, 0.3 MiB held for the helper's whole life) to learn it."""

    def __init__(self, prog: str) -> None:
        try:
            columns = os.get_terminal_size(sys.stderr.fileno()).columns
        except OSError:
            columns = 80
        super().__init__(prog, width=columns - 2)  # the margin argparse keeps


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="kovaafp-helper",
        formatter_class=_HelpFormatter,
        description="Answers the AFP settings operations on a unix socket (docs/helper.md).")
    parser.add_argument("--root", metavar="DIR", help="work on the sandbox DIR (KOVA_ROOT)")
    parser.add_argument("--socket", metavar="PATH",
                        help=f"the socket to listen on (default {DEFAULT_SOCKET}, under DIR with --root); "
                             "ignored when systemd passes one")
    parser.add_argument("--web-user", metavar="NAME", default=DEFAULT_WEB_USER,
                        help=f"the web front's user, who may connect (default {DEFAULT_WEB_USER})")
    parser.add_argument("--group", metavar="NAME", default=DEFAULT_GROUP,
                        help=f"the administrators' group, whose members may connect (default {DEFAULT_GROUP})")
    parser.add_argument("--stdio", action="store_true",
                        help="answer on standard input and output, as the user who started it, "
                             "instead of on a socket; only with --read-only")
    parser.add_argument("--read-only", action="store_true",
                        help="answer only what reads the settings, and refuse every change; only with --stdio")
    return parser


def _checked(parser: argparse.ArgumentParser, options: argparse.Namespace) -> argparse.Namespace:
    # The socket admits by credentials and changes what they allow; read-only is the
    # calling user's own process, which has nothing to admit.
    if options.stdio != options.read_only:
        parser.error("--stdio and --read-only go together")
    if options.stdio and options.socket is not None:
        parser.error("--socket has no meaning with --stdio")
    return options


def _socket_path(options: argparse.Namespace) -> str:
    if options.socket is not None:
        return str(options.socket)
    if options.root is not None:
        return os.path.join(os.environ["KOVA_ROOT"], DEFAULT_SOCKET.lstrip("/"))
    return DEFAULT_SOCKET


async def _serve(listener: socket.socket, admission: Admission) -> None:
    await HelperServer(admission).serve(listener, _stop_on_signals())


async def _serve_standard_streams() -> None:
    await HelperServer(None).serve_standard_streams(_stop_on_signals())


def _stop_on_signals() -> asyncio.Event:
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for signal_number in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(signal_number, stop.set)
    return stop
