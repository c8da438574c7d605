#!/usr/bin/env python3
"""A scripted model server for the AI provider tests: plain HTTP, or HTTPS with a throw-away
certificate, on 127.0.0.1 (and ::1 when asked). Every request takes the first answer of a JSON queue
file that the test writes: [{"status": 200, "headers": [["Name", "value"]], "body": "...",
"chunks": 0, "seconds": 0}, ...]. With "chunks" above 0 the body goes out in that many chunks of
chunked transfer coding, spread over "seconds". With the queue empty the answer is 599. Every request
is appended to a log file as one JSON line (address, method, path, header fields in order with their
names as sent, body)."""
import argparse
import json
import os
import socket
import ssl
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        entry = {"address": self.server.server_address[0], "method": self.command, "path": self.path,
                 "headers": [[name, value] for name, value in self.headers.raw_items()], "body": body}
        with lock:
            with open(self.server.log_path, "a") as log:
                log.write(json.dumps(entry) + "\n")
            with open(self.server.queue_path) as queue_file:
                queue = json.load(queue_file)
            answer = queue.pop(0) if queue else {"status": 599, "body": "no answer queued"}
            with open(self.server.queue_path + ".new", "w") as queue_file:
                json.dump(queue, queue_file)
            os.replace(self.server.queue_path + ".new", self.server.queue_path)
        data = answer.get("body", "").encode()
        chunks = answer.get("chunks", 0)
        self.send_response(answer.get("status", 200))
        for name, value in answer.get("headers", []):
            self.send_header(name, value)
        if chunks > 0:
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            size = max(1, -(-len(data) // chunks))
            pause = answer.get("seconds", 0) / chunks
            for start in range(0, len(data), size):
                piece = data[start:start + size]
                self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
                self.wfile.flush()
                time.sleep(pause)
            self.wfile.write(b"0\r\n\r\n")
        else:
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

    do_GET = do_POST = handle_any


class IPv6Server(ThreadingHTTPServer):
    address_family = socket.AF_INET6


def serve(server, args):
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    server.log_path = args.log
    server.queue_path = args.queue
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True).start()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--queue", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--ready", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--ipv6", action="store_true")
    args = parser.parse_args()

    serve(ThreadingHTTPServer(("127.0.0.1", args.port), Handler), args)
    ipv6_port = 0
    if args.ipv6:
        try:
            server = IPv6Server(("::1", 0), Handler)
            ipv6_port = server.server_address[1]
            serve(server, args)
        except OSError:
            ipv6_port = 0
    with open(args.ready + ".new", "w") as ready:
        json.dump({"ipv6Port": ipv6_port}, ready)
    os.replace(args.ready + ".new", args.ready)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
