"""Debian's aiosmtpd server for the mail tests' encrypted cases: STARTTLS
or TLS from the first byte with the test's own certificate, and a login
that one user name and password pass. What a client hands over is kept by
mail_sink_handler.KeepMessage. Runs until SIGTERM."""

import argparse
import signal
import ssl

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

from mail_sink_handler import KeepMessage


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--received", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--implicit", action="store_true")
    parser.add_argument("--user", default="")
    parser.add_argument("--password-file", default="")
    parser.add_argument("--login-only", action="store_true", help="offer AUTH LOGIN, not PLAIN")
    args = parser.parse_args()

    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)
    password = b""
    if args.password_file:
        with open(args.password_file, "rb") as source:
            password = source.read()

    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == args.user.encode()
              and auth_data.password == password)
        return AuthResult(success=ok, handled=False)

    # Under TLS from the first byte aiosmtpd doesn't see the TLS and would
    # hide AUTH, so the check is left to the transport there.
    options = {"auth_require_tls": not args.implicit}
    if args.user:
        options.update(authenticator=authenticate, auth_required=True)
    if args.login_only:
        options["auth_exclude_mechanism"] = ["PLAIN"]
    handler = KeepMessage(args.received)
    if args.implicit:
        controller = Controller(handler, hostname=args.host, port=args.port, ssl_context=context,
                                **options)
    else:
        controller = Controller(handler, hostname=args.host, port=args.port, tls_context=context,
                                **options)
    controller.start()
    signal.sigwait({signal.SIGTERM, signal.SIGINT})
    controller.stop()


if __name__ == "__main__":
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})
    main()
