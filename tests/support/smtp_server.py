#!/usr/bin/python3
"""A real SMTP server on 127.0.0.1 for the mail tests, built on aiosmtpd.

    smtp_server.py MODE LOGFILE

MODE says what the server offers after EHLO:
    login      AUTH LOGIN PLAIN, accepts user "robot" with password "geheim"
    refuse     AUTH LOGIN PLAIN, refuses every login
    noauth     no AUTH at all
    plainonly  AUTH PLAIN only (accepts any login, so a wrong PLAIN attempt shows in the log)
    helo       answers EHLO with 502, so a client has to fall back to HELO
    starttls   as login, and offers STARTTLS with a certificate for "mail.test" that no one trusts
    smtps      as login, but speaks TLS from the first byte, with that certificate

A client that begins TLS logs a "tls" event with the server name it asked for, before it can judge
the certificate.

Each event is appended to LOGFILE as one JSON line and flushed before the server answers the command,
so everything a client saw answered is in the file when the client returns. The port is printed on
standard output as "port N"; the server ends when standard input closes.
"""

import asyncio
import base64
import datetime
import json
import logging
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

USER = b"robot"
PASSWORD = b"geheim"
TLS_MODES = ("starttls", "smtps")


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


def tls_context(folder, log):
    """A server context with a fresh self-signed certificate for mail.test."""
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID

    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "mail.test")])
    now = datetime.datetime.now(datetime.timezone.utc)
    certificate = (
        x509.CertificateBuilder()
        .subject_name(name)
        .issuer_name(name)
        .public_key(key.public_key())
        .serial_number(x509.random_serial_number())
        .not_valid_before(now - datetime.timedelta(days=1))
        .not_valid_after(now + datetime.timedelta(days=1))
        .add_extension(x509.SubjectAlternativeName([x509.DNSName("mail.test")]), critical=False)
        .sign(key, hashes.SHA256())
    )
    path = os.path.join(folder, "mail.test.pem")
    with open(path, "wb") as file:
        file.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                     serialization.NoEncryption()))
        file.write(certificate.public_bytes(serialization.Encoding.PEM))
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(path)
    context.sni_callback = lambda connection, server_name, context: log.write(event="tls", server_name=server_name)
    return context


def main():
    mode, log_path = sys.argv[1], sys.argv[2]
    # aiosmtpd warns about its own deprecated attributes on every login; the test output needs none of it.
    # A client that refuses the certificate is what the TLS modes are for, not an error worth a traceback.
    logging.getLogger("mail.log").setLevel(logging.CRITICAL if mode in TLS_MODES else logging.ERROR)
    log = Log(log_path)
    handler = Handler(mode, log)
    context = tls_context(os.path.dirname(os.path.abspath(log_path)), log) if mode in TLS_MODES else None

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = False
        if isinstance(auth_data, LoginPassword):
            log.write(
                event="auth",
                mechanism=mechanism,
                user=auth_data.login.decode("utf-8", "replace"),
                password=auth_data.password.decode("utf-8", "replace"),
            )
            ok = mode == "plainonly" or (mode in ("login",) + TLS_MODES and auth_data == (USER, PASSWORD))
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
            tls_context=context if mode == "starttls" else None,
            loop=loop,
        )

    server = loop.run_until_complete(
        loop.create_server(factory, host="127.0.0.1", port=0, ssl=context if mode == "smtps" else None)
    )
    print("port {}".format(server.sockets[0].getsockname()[1]), flush=True)

    def stdin_readable():
        if not sys.stdin.buffer.read1(4096):
            loop.stop()

    loop.add_reader(sys.stdin.fileno(), stdin_readable)
    loop.run_forever()
    server.close()


if __name__ == "__main__":
    main()
