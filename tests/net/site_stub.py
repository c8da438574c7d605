#!/usr/bin/env python3
"""An HTTPS web site for the network client tests, on 127.0.0.1 with a throw-away certificate. The
answers come from a JSON file that the test rewrites between cases, read again for every request:
  {"/path": {"status": 200, "body": "...", "headers": [["Name", "value"], ...]}, ...}
A path not listed answers 404. Every request is appended to a log file as one JSON line (method, path,
headers, body)."""
import argparse
import json
import ssl
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        entry = {"method": self.command, "path": self.path, "headers": dict(self.headers.items()), "body": body}
        with lock:
            with open(self.server.log_path, "a") as log:
                log.write(json.dumps(entry) + "\n")
            with open(self.server.answers_path) as answers_file:
                answers = json.load(answers_file)
        answer = answers.get(self.path.split("?")[0], {"status": 404, "body": "not found"})
        data = answer.get("body", "").encode()
        self.send_response(answer.get("status", 200))
        for name, value in answer.get("headers", []):
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    do_GET = do_POST = do_PUT = do_HEAD = handle_any


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--answers", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.log_path = args.log
    server.answers_path = args.answers
    server.daemon_threads = True
    server.serve_forever(poll_interval=0.1)


if __name__ == "__main__":
    main()
