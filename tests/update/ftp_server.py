#!/usr/bin/python3
"""FTP server for the updater's tests: one account, a root folder, and a few ways to misbehave.

Prints "PORT <n>" once it listens on 127.0.0.1, then serves until killed.
  --cut NAME=BYTES    the data connection of RETR NAME breaks after BYTES bytes
  --size NAME=BYTES   SIZE NAME answers BYTES whatever the file holds
"""
import argparse
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def pairs(values):
    result = {}
    for value in values or []:
        name, _, number = value.rpartition("=")
        result[name] = int(number)
    return result


class CutFile:
    """A file whose reading fails after a given number of bytes, as a broken link would."""

    def __init__(self, fd, limit):
        self._fd = fd
        self._left = limit
        self.name = fd.name
        self.closed = False

    def read(self, size=-1):
        if self._left <= 0:
            raise OSError("connection cut by the test server")
        data = self._fd.read(min(size, self._left) if size >= 0 else self._left)
        self._left -= len(data)
        return data

    def seek(self, *args):
        return self._fd.seek(*args)

    def close(self):
        self.closed = True
        self._fd.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--cut", action="append")
    parser.add_argument("--size", action="append")
    args = parser.parse_args()
    cuts = pairs(args.cut)
    sizes = pairs(args.size)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elr")

    class Handler(FTPHandler):
        auth_failed_timeout = 0

        def ftp_SIZE(self, path):
            name = self.fs.fs2ftp(path).lstrip("/")
            if name in sizes:
                self.respond("213 %d" % sizes[name])
                return
            return super().ftp_SIZE(path)

        def push_dtp_data(self, data, isproducer=False, file=None, cmd=None):
            if cmd == "RETR" and file is not None:
                name = self.fs.fs2ftp(file.name).lstrip("/")
                if name in cuts:
                    file = CutFile(file, cuts[name])
                    data.file = file
            return super().push_dtp_data(data, isproducer, file, cmd)

    Handler.authorizer = authorizer
    Handler.banner = "test server ready"
    Handler.passive_ports = None

    server = FTPServer(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.socket.getsockname()[1], flush=True)
    sys.stdout.flush()
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
