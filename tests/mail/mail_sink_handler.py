"""A message handler for Debian's aiosmtpd server that keeps what one client
handed over: the greeting command (HELO or EHLO) and its name, the envelope and the raw content after the
server has undone the dot-stuffing. The mail tests read it back."""

import os


class KeepMessage:
    def __init__(self, path):
        self.path = path

    @classmethod
    def from_cli(cls, parser, *args):
        if len(args) != 1:
            parser.error("KeepMessage takes the name of the file to write")
        return cls(args[0])

    async def handle_DATA(self, server, session, envelope):
        greeting = b"EHLO " if session.extended_smtp else b"HELO "
        lines = [greeting + (session.host_name or "").encode("utf-8", "surrogateescape"),
                 b"MAIL FROM " + envelope.mail_from.encode("utf-8", "surrogateescape")]
        lines += [b"RCPT TO " + r.encode("utf-8", "surrogateescape") for r in envelope.rcpt_tos]
        temporary = self.path + ".part"
        with open(temporary, "wb") as out:
            out.write(b"\n".join(lines) + b"\n\n" + envelope.original_content)
        os.replace(temporary, self.path)
        return "250 Message accepted"
