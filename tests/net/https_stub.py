#!/usr/bin/env python3
"""A scripted web server for the network client tests: plain HTTP and HTTPS (with a throw-away
certificate) on 127.0.0.1. Every request is appended to a log file as one JSON line. Answers:
  /status/<n>                      status n, body "status <n>"
  /redirect/<n>?to=<address>       status n with Location: <address>, body "moved"
  /echo                            200, the request as JSON (method, path, headers, body)
  /token/<scenario>                the token endpoint answers used by the OAuth tests
  /big/<n>                         200, a body of n MiB
  /headers/<n>                     200, n header fields of 1000 bytes each
"""
import argparse
import json
import ssl
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

lock = threading.Lock()
counts = {}

TOKEN_ANSWERS = {
    "ok-string": (200, {"access_token": "access-1", "expires_in": "3599", "refresh_token": "refresh-1",
                        "token_type": "Bearer"}),
    "ok-number": (200, {"access_token": "access-2", "expires_in": 3599}),
    "ok-no-expiry": (200, {"access_token": "access-3"}),
    "error-only": (400, {"error": "invalid_grant"}),
    "error-described": (400, {"error": "invalid_grant", "error_description": "Token has been expired or revoked."}),
    "array": (200, [1, 2, 3]),
    "no-access-token": (200, {"token_type": "Bearer"}),
}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self, body):
        entry = {"method": self.command, "path": self.path, "headers": dict(self.headers.items()),
                 "body": body, "tls": isinstance(self.connection, ssl.SSLSocket)}
        with lock:
            with open(self.server.log_path, "a") as log:
                log.write(json.dumps(entry) + "\n")
            counts[self.path.split("?")[0]] = counts.get(self.path.split("?")[0], 0) + 1
            return counts[self.path.split("?")[0]]

    def reply(self, status, body, content_type="text/plain", extra=()):
        data = body.encode() if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Set-Cookie", "tracker=1; Path=/")
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        count = self.record(body)
        url = urllib.parse.urlsplit(self.path)
        parts = [p for p in url.path.split("/") if p]
        query = dict(urllib.parse.parse_qsl(url.query))
        if len(parts) == 2 and parts[0] == "status":
            self.reply(int(parts[1]), "status " + parts[1])
        elif len(parts) == 2 and parts[0] == "redirect":
            self.reply(int(parts[1]), "moved", extra=[("Location", query.get("to", "/"))])
        elif len(parts) == 2 and parts[0] == "big":
            size = int(parts[1]) * 1024 * 1024
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            chunk = b"x" * (64 * 1024)
            try:
                for _ in range(size // len(chunk)):
                    self.wfile.write(chunk)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                self.close_connection = True
        elif len(parts) == 2 and parts[0] == "headers":
            self.send_response(200)
            try:
                for index in range(int(parts[1])):
                    self.send_header("X-Filler-%d" % index, "f" * 1000)
                    self.flush_headers()
                self.send_header("Content-Length", "0")
                self.end_headers()
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                self.close_connection = True
        elif parts == ["echo"]:
            echo = {"method": self.command, "path": self.path, "headers": dict(self.headers.items()), "body": body}
            self.reply(200, json.dumps(echo), "application/json")
        elif len(parts) == 2 and parts[0] == "token":
            scenario = parts[1]
            if scenario == "html":
                self.reply(502, "<html><body><h1>502 Bad Gateway</h1></body></html>", "text/html")
            elif scenario == "slow-refresh":
                time.sleep(0.5)
                self.reply(200, json.dumps({"access_token": "fresh-%d" % count, "expires_in": 3600}),
                           "application/json")
            elif scenario in TOKEN_ANSWERS:
                status, answer = TOKEN_ANSWERS[scenario]
                self.reply(status, json.dumps(answer), "application/json")
            else:
                self.reply(404, "no such scenario")
        else:
            self.reply(404, "not found")

    do_GET = do_POST = do_PUT = do_HEAD = handle_any


def serve(server):
    server.serve_forever(poll_interval=0.1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--http-port", type=int, required=True)
    parser.add_argument("--https-port", type=int, required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()

    plain = ThreadingHTTPServer(("127.0.0.1", args.http_port), Handler)
    secure = ThreadingHTTPServer(("127.0.0.1", args.https_port), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    for server in (plain, secure):
        server.log_path = args.log
        server.daemon_threads = True
    threading.Thread(target=serve, args=(plain,), daemon=True).start()
    serve(secure)


if __name__ == "__main__":
    main()
