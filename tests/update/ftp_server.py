#!/usr/bin/python3
"""FTP server for the updater's tests: one account, a root folder, and a few ways to misbehave.

Prints "PORT <n>" once it listens on 127.0.0.1, then serves until killed.
  --cut NAME=BYTES    the data connection of RETR NAME breaks after BYTES bytes
  --size NAME=BYTES   SIZE NAME answers BYTES whatever the file holds
  --throttle BYTES    downloads trickle at BYTES a second, a few bytes at a time
  --tls FOLDER        offers explicit TLS (AUTH TLS) with a self-signed certificate for 127.0.0.1,
                      made on first use: FOLDER/server.pem (key and certificate), FOLDER/ca.crt
  --relay-log FILE    clients reach the control connection through a relay that appends every
                      byte they send to FILE (what an eavesdropper on the wire would see)
  --writable          the account may also upload, make folders and delete (a publisher's account)
"""
import argparse
import os
import random
import socket
import sys
import threading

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


def make_certificate(folder):
    from OpenSSL import crypto

    pem = os.path.join(folder, "server.pem")
    ca = os.path.join(folder, "ca.crt")
    if os.path.exists(pem) and os.path.exists(ca):
        return pem
    key = crypto.PKey()
    key.generate_key(crypto.TYPE_RSA, 2048)
    cert = crypto.X509()
    cert.set_version(2)
    cert.set_serial_number(random.randint(1, 2**62))
    cert.get_subject().CN = "127.0.0.1"
    cert.set_issuer(cert.get_subject())
    cert.gmtime_adj_notBefore(-3600)
    cert.gmtime_adj_notAfter(7 * 24 * 3600)
    cert.set_pubkey(key)
    cert.add_extensions([
        crypto.X509Extension(b"subjectAltName", False, b"IP:127.0.0.1"),
        crypto.X509Extension(b"basicConstraints", True, b"CA:TRUE"),
    ])
    cert.sign(key, "sha256")
    cert_pem = crypto.dump_certificate(crypto.FILETYPE_PEM, cert)
    with open(pem, "wb") as f:
        f.write(crypto.dump_privatekey(crypto.FILETYPE_PEM, key) + cert_pem)
    with open(ca, "wb") as f:
        f.write(cert_pem)
    return pem


def start_relay(target_port, log_path):
    """Listens on a port of its own and passes each connection on to target_port."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    lock = threading.Lock()

    def pump(source, sink, log):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                if log:
                    with lock, open(log_path, "ab") as f:
                        f.write(data)
                sink.sendall(data)
        except OSError:
            pass
        finally:
            for s in (source, sink):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def accept():
        while True:
            client, _ = listener.accept()
            server = socket.create_connection(("127.0.0.1", target_port))
            threading.Thread(target=pump, args=(client, server, True), daemon=True).start()
            threading.Thread(target=pump, args=(server, client, False), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    return listener.getsockname()[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--cut", action="append")
    parser.add_argument("--size", action="append")
    parser.add_argument("--throttle", type=int)
    parser.add_argument("--tls")
    parser.add_argument("--relay-log")
    parser.add_argument("--writable", action="store_true")
    args = parser.parse_args()
    cuts = pairs(args.cut)
    sizes = pairs(args.size)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmw" if args.writable else "elr")

    base = FTPHandler
    if args.tls:
        from pyftpdlib.handlers import TLS_FTPHandler

        from OpenSSL import SSL

        base = TLS_FTPHandler
        base.certfile = make_certificate(args.tls)
        context = SSL.Context(SSL.TLS_METHOD)
        context.use_certificate_chain_file(base.certfile)
        context.use_privatekey_file(base.certfile)
        # Clients resume the control connection's TLS session on the data connection; without a
        # session id context OpenSSL refuses that resumption.
        context.set_session_id(b"quimbelo-tests")
        base.ssl_context = context

        class TlsData(base.dtp_handler):
            """curl starts the data connection's TLS handshake as soon as it connects, before the
            transfer command; the stock handler takes that early traffic for a hang-up."""

            def readable(self):
                if self._ssl_accepting or self._ssl_want_read:
                    return True
                if not self.receive and not self._initialized:
                    return False
                return super().readable()

        base.dtp_handler = TlsData
        base.tls_control_required = False
        base.tls_data_required = False
    if args.throttle:
        from pyftpdlib.handlers import ThrottledDTPHandler

        class Trickle(ThrottledDTPHandler):
            ac_out_buffer_size = 16
            write_limit = args.throttle

        if args.tls:

            class TlsTrickle(base.dtp_handler, Trickle):
                pass

            base.dtp_handler = TlsTrickle
        else:
            base.dtp_handler = Trickle

    class Handler(base):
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
    port = server.socket.getsockname()[1]
    if args.relay_log:
        port = start_relay(port, args.relay_log)
    print("PORT %d" % port, flush=True)
    sys.stdout.flush()
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
