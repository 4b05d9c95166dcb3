#!/usr/bin/python3
"""A real SMTP server on 127.0.0.1 for the mail tests, built on aiosmtpd.

    smtp_server.py MODE LOGFILE

MODE says what the server offers after EHLO:
    login      AUTH LOGIN PLAIN, accepts user "robot" with password "geheim"
    refuse     AUTH LOGIN PLAIN, refuses every login
    noauth     no AUTH at all
    plainonly  AUTH PLAIN only (accepts any login, so a wrong PLAIN attempt shows in the log)
    helo       answers EHLO with 502, so a client has to fall back to HELO

Each event is appended to LOGFILE as one JSON line and flushed before the server answers the command,
so everything a client saw answered is in the file when the client returns. The port is printed on
standard output as "port N"; the server ends when standard input closes.
"""

import asyncio
import base64
import json
import logging
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

USER = b"robot"
PASSWORD = b"geheim"


class Log:
    def __init__(self, path):
        self.file = open(path, "a", encoding="utf-8")

    def write(self, **event):
        self.file.write(json.dumps(event) + "\n")
        self.file.flush()


class Handler:
    def __init__(self, mode, log):
        self.mode = mode
        self.log = log

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        self.log.write(event="ehlo", hostname=hostname)
        if self.mode == "helo":
            return ["502 5.5.1 EHLO not here, try HELO"]
        session.host_name = hostname
        if self.mode == "noauth":
            return [line for line in responses if not line[4:].startswith("AUTH")]
        return responses

    async def handle_HELO(self, server, session, envelope, hostname):
        self.log.write(event="helo", hostname=hostname)
        session.host_name = hostname
        return "250 {}".format(server.hostname)

    async def handle_DATA(self, server, session, envelope):
        self.log.write(
            event="data",
            sender=envelope.mail_from,
            recipients=envelope.rcpt_tos,
            content=base64.b64encode(envelope.original_content).decode("ascii"),
        )
        return "250 2.0.0 accepted"

    async def handle_QUIT(self, server, session, envelope):
        self.log.write(event="quit")
        return "221 2.0.0 bye"


def main():
    mode, log_path = sys.argv[1], sys.argv[2]
    # aiosmtpd warns about its own deprecated attributes on every login; the test output needs none of it.
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    log = Log(log_path)
    handler = Handler(mode, log)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = False
        if isinstance(auth_data, LoginPassword):
            log.write(
                event="auth",
                mechanism=mechanism,
                user=auth_data.login.decode("utf-8", "replace"),
                password=auth_data.password.decode("utf-8", "replace"),
            )
            ok = mode == "plainonly" or (mode == "login" and auth_data == (USER, PASSWORD))
        return AuthResult(success=ok, handled=False)

    class LoggingSMTP(SMTP):
        def connection_made(self, transport):
            if self.transport is None:
                log.write(event="connect")
            super().connection_made(transport)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)

    def factory():
        return LoggingSMTP(
            handler,
            hostname="smtp.test",
            authenticator=authenticator,
            auth_require_tls=False,
            auth_exclude_mechanism=["LOGIN"] if mode == "plainonly" else None,
            loop=loop,
        )

    server = loop.run_until_complete(loop.create_server(factory, host="127.0.0.1", port=0))
    print("port {}".format(server.sockets[0].getsockname()[1]), flush=True)

    def stdin_readable():
        if not sys.stdin.buffer.read1(4096):
            loop.stop()

    loop.add_reader(sys.stdin.fileno(), stdin_readable)
    loop.run_forever()
    server.close()


if __name__ == "__main__":
    main()
