#!/usr/bin/env python3
"""A fake OAuth 2.0 provider on 127.0.0.1 (plain HTTP) for the sign-in tests:
  GET  /authorize   remembers the PKCE challenge and the login hint under a new code and redirects the
                    browser to redirect_uri with code and state; the client id "refuses" gets an
                    error redirect instead
  POST /token       exchanges a code once, checking redirect_uri and code_verifier against the challenge;
                    tokens made for the client id "unknown-to-imap" are not valid for IMAP
  POST /introspect  what Dovecot's oauth2 passdb asks: {"active": ..., "username": the login hint}
Every request is appended to the log file as one JSON line.
"""
import argparse
import base64
import hashlib
import json
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

lock = threading.Lock()
codes = {}
tokens = {}


def challenge_of(verifier):
    digest = hashlib.sha256(verifier.encode()).digest()
    return base64.urlsafe_b64encode(digest).decode().rstrip("=")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body, content_type="application/json", extra=()):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        form = dict(urllib.parse.parse_qsl(body))
        with lock:
            with open(self.server.log_path, "a") as log:
                log.write(json.dumps({"method": self.command, "path": url.path, "query": query,
                                      "form": form}) + "\n")
            if url.path == "/authorize":
                self.authorize(query)
            elif url.path == "/token":
                self.token(form)
            elif url.path == "/introspect":
                token = form.get("token") or query.get("token") or \
                    self.headers.get("Authorization", "").replace("Bearer ", "")
                known = tokens.get(token)
                answer = {"active": bool(known and known["imap"])}
                if known:
                    answer["username"] = known["user"]
                self.reply(200, json.dumps(answer))
            else:
                self.reply(404, json.dumps({"error": "not_found"}))

    def authorize(self, query):
        redirect = query.get("redirect_uri", "")
        state = query.get("state", "")
        if query.get("client_id") == "refuses":
            target = redirect + "?" + urllib.parse.urlencode(
                {"error": "access_denied", "error_description": "The user said no.", "state": state},
                quote_via=urllib.parse.quote)
        else:
            code = "code-%d" % (len(codes) + 1)
            codes[code] = {"challenge": query.get("code_challenge"), "redirect": redirect,
                           "user": query.get("login_hint", ""), "client": query.get("client_id")}
            target = redirect + "?" + urllib.parse.urlencode({"code": code, "state": state})
        self.reply(302, "", "text/plain", [("Location", target)])

    def token(self, form):
        grant = codes.pop(form.get("code", ""), None)
        if form.get("grant_type") != "authorization_code" or grant is None:
            self.reply(400, json.dumps({"error": "invalid_grant", "error_description": "Unknown code."}))
            return
        if grant["redirect"] != form.get("redirect_uri") or \
                challenge_of(form.get("code_verifier", "")) != grant["challenge"]:
            self.reply(400, json.dumps({"error": "invalid_grant", "error_description": "PKCE check failed."}))
            return
        access = "access-%d" % (len(tokens) + 1)
        tokens[access] = {"user": grant["user"], "imap": grant["client"] != "unknown-to-imap"}
        self.reply(200, json.dumps({"access_token": access, "refresh_token": "refresh-" + access,
                                    "expires_in": 3600, "token_type": "Bearer"}))

    do_GET = do_POST = handle_any


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.log_path = args.log
    server.daemon_threads = True
    server.serve_forever(poll_interval=0.1)


if __name__ == "__main__":
    main()
