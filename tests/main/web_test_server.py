#!/usr/bin/python3
"""Plain HTTP server for the web view's tests, on a free port of 127.0.0.1.

Serves the files of the folder given as the first argument and prints its port on the first line of
standard output. Every path under /privado/ asks for HTTP basic authentication: user "ana", password
"segredo"; a refusal carries the server's own page, titled "Acesso negado".
"""
import base64
import http.server
import sys

USER, PASSWORD = "ana", "segredo"


class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        if self.path.startswith("/privado/"):
            expected = "Basic " + base64.b64encode(f"{USER}:{PASSWORD}".encode()).decode()
            if self.headers.get("Authorization") != expected:
                body = "<html><head><title>Acesso negado</title></head><body>Sem acesso</body></html>".encode()
                self.send_response(401)
                self.send_header("WWW-Authenticate", 'Basic realm="Area do atendimento"')
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
            body = "<html><head><title>Bem-vindo</title></head><body>Conta aberta</body></html>".encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        super().do_GET()

    def log_message(self, *args):
        pass


def main():
    folder = sys.argv[1]
    handler = lambda *a, **k: Handler(*a, directory=folder, **k)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
