#!/usr/bin/python3
"""A real FTP server on 127.0.0.1 for the update tests, built on pyftpdlib.

    ftp_server.py ROOT USER PASSWORD

Serves the folder ROOT, read-only, to USER with PASSWORD (no anonymous log-in). The port is printed on
standard output as "port N"; the server ends when standard input closes.
"""

import logging
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    root, user, password = sys.argv[1:4]
    logging.basicConfig(level=logging.WARNING)
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elr")
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.passive_ports = None
    server = FTPServer(("127.0.0.1", 0), handler)
    print("port", server.address[1], flush=True)

    def wait_for_end():
        sys.stdin.read()
        server.close_all()

    threading.Thread(target=wait_for_end, daemon=True).start()
    try:
        server.serve_forever(timeout=0.2, blocking=True, handle_exit=True)
    except (OSError, ValueError):
        pass


if __name__ == "__main__":
    main()
