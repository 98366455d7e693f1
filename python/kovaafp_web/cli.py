# SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
# SPDX-License-Identifier: LGPL-2.1-or-later

"""kovaafp-web: serves the AFP settings page and its API, through kovaafp-helper."""

import argparse
import os
import pwd
import socket
import sys
from pathlib import Path
from typing import Any

import uvicorn  # type: ignore[import]  # Debian's 0.17 ships no type hints

from kovaafp_web.connections import LISTEN_BACKLOG, connection_cap, server_settings
from kovaafp_web.helper_process import HelperStartError, ReachedHelper, reach_or_start, socket_of
from kovaafp_web.privileges import Identity, PrivilegeError, drop_to, identity_of
from kovaafp_web.service_log import bound_the_log
from kovaafp_web.token_file import TokenFileError, default_token_path, load_or_create_token

DEFAULT_HOST = "127.0.0.1"
DEFAULT_PORT = 8548
DEFAULT_USER = "kovaafp-web"
# The group that may reach the helper's socket.
HELPER_GROUP = "kovaafp"


def main(argv: list[str] | None = None) -> int:
    options = _parse_options(argv)
    root = None
    if options.root is not None:
        root = Path(options.root).resolve()
        if not root.is_dir():
            print(f"kovaafp-web: --root {options.root}: no such folder", file=sys.stderr)
            return 2
    identity = None
    if os.geteuid() == 0:
        try:
            identity = identity_of(options.user, HELPER_GROUP)
        except PrivilegeError as error:
            print(f"kovaafp-web: {error}", file=sys.stderr)
            return 2
    try:
        token_path = options.token_file or default_token_path()
        token = load_or_create_token(token_path)
    except (TokenFileError, OSError) as error:
        print(f"kovaafp-web: token file: {error}", file=sys.stderr)
        return 1
    try:
        listener = _listen(options.host, options.port)
    except OSError as error:
        print(f"kovaafp-web: cannot listen on {options.host}:{options.port}: {error.strerror}",
              file=sys.stderr)
        return 1
    try:
        helper = _reach_helper(options, root, identity)
    except (HelperStartError, OSError) as error:
        print(f"kovaafp-web: {error}", file=sys.stderr)
        return 1
    if identity is not None:
        try:
            drop_to(identity)
        except (PrivilegeError, OSError) as error:
            print(f"kovaafp-web: giving up root: {error}", file=sys.stderr)
            return 1

    from kovaafp_web.app import create_app

    _announce(listener, token, token_path)
    app = create_app(token, allowed_hosts(listener, options.allowed_host), helper.path)
    # The application writes the access lines itself (service_log).
    config = uvicorn.Config(app, log_level="info", access_log=False,
                            **server_settings(connection_cap(), token),
                            **proxy_settings(options.trusted_proxy))
    bound_the_log()
    _Server(config, app).run(sockets=[listener])
    return 0


def _reach_helper(options: argparse.Namespace, root: Path | None, identity: Identity | None) -> ReachedHelper:
    """The helper named by --helper-socket, or the one of the sandbox (or of the machine),
    started when none listens there and this front may: as root, or on a sandbox of its user."""
    if options.helper_socket is not None:
        return reach_or_start(Path(options.helper_socket), root, "", may_start=False)
    web_user = identity.user if identity is not None else pwd.getpwuid(os.getuid()).pw_name
    return reach_or_start(socket_of(root), root, web_user,
                          may_start=identity is not None or root is not None)


class _Server(uvicorn.Server):  # type: ignore[misc]
    """uvicorn's server, which ends the event streams first when it shuts down
    (uvicorn waits for every open response to finish, and an event stream never
    does), and whose kernel queue of connections is longer than a turn's accepts.
    """

    def __init__(self, config: uvicorn.Config, app: Any) -> None:
        super().__init__(config)
        self.app = app

    async def startup(self, sockets: Any = None) -> None:
        await super().startup(sockets=sockets)
        # asyncio listened with the accepts per turn as the backlog.
        for listener in sockets or ():
            listener.listen(LISTEN_BACKLOG)

    async def shutdown(self, sockets: Any = None) -> None:
        self.app.state.settings_watch.end()
        await super().shutdown(sockets=sockets)


def _parse_options(argv: list[str] | None) -> argparse.Namespace:
    parser = argparse.ArgumentParser(prog="kovaafp-web", description=__doc__)
    parser.add_argument("--root", metavar="DIR",
                        help="work on the sandbox DIR instead of the real system (KOVA_ROOT)")
    parser.add_argument("--user", default=DEFAULT_USER, metavar="NAME",
                        help=f"started as root, the user to run as once listening (default {DEFAULT_USER})")
    parser.add_argument("--helper-socket", metavar="PATH",
                        help="the socket of a kovaafp-helper that listens already (default: the "
                             "sandbox's with --root, else /run/kovaafp/helper.sock; started when none "
                             "listens there)")
    parser.add_argument("--host", default=DEFAULT_HOST,
                        help=f"address to listen on (default {DEFAULT_HOST})")
    parser.add_argument("--port", type=int, default=DEFAULT_PORT,
                        help=f"port to listen on, 0 for a free one (default {DEFAULT_PORT})")
    parser.add_argument("--token-file", type=Path, metavar="PATH",
                        help="the access token; made with mode 0600 when missing (default: "
                             "/run/kovaafp-web/token for root, else ~/.config/kovaafp-web/token)")
    parser.add_argument("--allowed-host", action="append", default=[], metavar="NAME",
                        help="a further name the server answers to in the Host header, "
                             "besides its address and localhost (repeatable)")
    parser.add_argument("--trusted-proxy", action="append", default=[], metavar="ADDRESS",
                        help="the address of a reverse proxy whose X-Forwarded-For and "
                             "X-Forwarded-Proto are believed (repeatable); by default "
                             "no client's are")
    return parser.parse_args(argv)


def proxy_settings(trusted_proxies: list[str]) -> dict[str, Any]:
    """The uvicorn.Config settings for forwarded headers: believed only from the proxies named.

    uvicorn believes those of any local client unless told otherwise, and the
    access log would then keep the address a client claims.
    """
    if not trusted_proxies:
        return {"proxy_headers": False}
    return {"proxy_headers": True, "forwarded_allow_ips": ",".join(trusted_proxies)}


def allowed_hosts(listener: socket.socket, names: list[str]) -> list[str]:
    """The names a request's Host may give: the listening address, localhost, and names."""
    address = listener.getsockname()[0]
    hosts = ["localhost", *names]
    if address not in ("0.0.0.0", "::"):  # an address of any interface names none of them
        hosts.append(address)
    return hosts


def _listen(host: str, port: int) -> socket.socket:
    """The listening socket, bound here so that port 0 can be told to the user.

    Made with IPPROTO_TCP, not 0: asyncio sets TCP_NODELAY only on accepted
    sockets that say they are TCP, and without it every answer on a kept-alive
    connection waits for the client's delayed ACK (some 40 ms).
    """
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    listener = socket.socket(family, socket.SOCK_STREAM, socket.IPPROTO_TCP)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((host, port))
    listener.listen(LISTEN_BACKLOG)
    return listener


def _announce(listener: socket.socket, token: str, token_path: Path) -> None:
    host, port = listener.getsockname()[:2]
    address = f"[{host}]" if ":" in host else host
    url = f"http://{address}:{port}/"
    # The token goes in the fragment, which the browser never sends. Only a
    # terminal is shown it: a log (the journal of a service) would keep it.
    if sys.stdout.isatty():
        print(f"kovaafp-web: open {url}#token={token}", flush=True)
    else:
        print(f"kovaafp-web: open {url}#token=<the token in {token_path}>", flush=True)
