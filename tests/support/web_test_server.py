#!/usr/bin/python3
"""HTTPS server for the web view's tests, on 127.0.0.1 and a free port.

Prints "PORT <n>" once it listens (on --port when given, so that a test can stop it and start it
again on the same address), then one line "GET <path>" (or "POST <path>") per request it
receives, and serves until killed. Certificates are the test's own (--cert, --key).

Routes:
  /signin?user=NAME     sets the session cookie "sessao" to NAME; the page's title is "Entrou NAME"
  /whoami               a page whose title is the session cookie's value, or "anonimo"
  /download?cd=VALUE&size=N&type=T
                        N bytes (see body_of) with Content-Disposition VALUE, as given
  /slow?cd=VALUE&size=N&key=K
                        like /download, but holds the body after its first 4 KiB until /release?key=K
  /release?key=K        lets the held download K finish (so does the line "release K" on stdin)
  /basic?user=U&password=P
                        asks for HTTP basic authentication, realm "Atendimento"
  anything else         a file from --root (HTML as text/html), or 404
"""
import argparse
import base64
import http.cookies
import http.server
import os
import ssl
import sys
import threading
import urllib.parse

HELD = {}
HELD_LOCK = threading.Lock()


def held_event(key):
    with HELD_LOCK:
        return HELD.setdefault(key, threading.Event())


def body_of(size):
    """The bytes a download carries: a repeated pattern, so a test can check every byte."""
    pattern = b"quimbelo-download-0123456789\n"
    return (pattern * (size // len(pattern) + 1))[:size]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."

    def log_message(self, *args):
        pass

    def note(self):
        sys.stdout.write("%s %s\n" % (self.command, self.path))
        sys.stdout.flush()

    def page(self, html, status=200, headers=()):
        data = html.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        self.note()
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        self.page("<html><head><title>Recebido</title></head><body>ok</body></html>")

    def do_GET(self):
        self.note()
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        route = getattr(self, "route_" + url.path.strip("/"), None)
        if route:
            route(query)
        else:
            self.serve_file(url.path)

    def session(self):
        cookies = http.cookies.SimpleCookie(self.headers.get("Cookie") or "")
        return cookies["sessao"].value if "sessao" in cookies else "anonimo"

    def route_signin(self, query):
        user = query.get("user", "")
        self.page("<html><head><title>Entrou %s</title></head><body>ok</body></html>" % user,
                  headers=[("Set-Cookie", "sessao=%s; Path=/; Secure; HttpOnly" % user)])

    def route_whoami(self, query):
        self.page("<html><head><title>%s</title></head><body>%s</body></html>"
                  % (self.session(), self.session()))

    def download_headers(self, query, size):
        self.send_response(200)
        self.send_header("Content-Type", query.get("type", "application/octet-stream"))
        self.send_header("Content-Length", str(size))
        if "cd" in query:
            self.send_header("Content-Disposition", query["cd"])
        self.end_headers()

    def route_download(self, query):
        size = int(query.get("size", "1000"))
        self.download_headers(query, size)
        self.wfile.write(body_of(size))

    def route_slow(self, query):
        size = int(query.get("size", "100000"))
        body = body_of(size)
        self.download_headers(query, size)
        self.wfile.write(body[:4096])
        self.wfile.flush()
        if held_event(query.get("key", "")).wait(120):
            self.wfile.write(body[4096:])

    def route_release(self, query):
        held_event(query.get("key", "")).set()
        self.page("<html><head><title>Liberado</title></head><body>ok</body></html>")

    def route_basic(self, query):
        expected = "%s:%s" % (query.get("user", ""), query.get("password", ""))
        given = self.headers.get("Authorization") or ""
        if given.startswith("Basic ") and base64.b64decode(given[6:]).decode("utf-8", "replace") == expected:
            self.page("<html><head><title>Autorizado</title></head><body>ok</body></html>")
        else:
            self.page("<html><head><title>Negado</title></head><body>Acesso negado</body></html>",
                      status=401, headers=[("WWW-Authenticate", 'Basic realm="Atendimento"')])

    def serve_file(self, path):
        local = os.path.normpath(os.path.join(self.root, urllib.parse.unquote(path).lstrip("/")))
        if not local.startswith(os.path.abspath(self.root)) or not os.path.isfile(local):
            self.page("<html><head><title>404</title></head><body>nada</body></html>", status=404)
            return
        with open(local, "rb") as f:
            data = f.read()
        kind = "text/html; charset=utf-8" if local.endswith(".html") else "application/octet-stream"
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(data)


def read_commands():
    for line in sys.stdin:
        words = line.split()
        if len(words) == 2 and words[0] == "release":
            held_event(words[1]).set()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--root", default=".")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    Handler.root = os.path.abspath(args.root)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=read_commands, daemon=True).start()
    sys.stdout.write("PORT %d\n" % server.server_address[1])
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
