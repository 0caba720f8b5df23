#!/usr/bin/env python3
"""Loopback peers for hostile_memory.sh: a service that answers the QR-login poll with huge valid
JSON when told to, and clients that flood the local production server. Standard library only;
every socket is on 127.0.0.1."""
import argparse
import hashlib
import json
import socket
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

TOKEN = "t-bench-login"


def wide_json(size, code=201):
    """{"code":code,...,"data":[[],[],...]} of about size bytes: valid JSON that a parser builds
    into some 50 bytes of memory per byte."""
    head = '{"code":%d,"msg":"wait","data":[' % code
    count = max(1, (size - len(head) - 2) // 3)
    return head.encode() + b"[]," * (count - 1) + b"[]]}"


class Service:
    """What the fake service does next, set by the script through /bench/phase."""

    def __init__(self):
        self.lock = threading.Lock()
        self.phase = "pending"  # the next seeLogin answer: pending, a size in MiB, or confirm
        self.events = {"scan": 0, "polls": 0, "hostile": 0, "confirmed": 0, "with_token": 0}

    def bump(self, name):
        with self.lock:
            self.events[name] += 1


SERVICE = Service()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, body, status=200):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        try:
            self.wfile.write(body)
        except OSError:
            pass  # the client gave up on a reply it would not take

    def answer(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if 0 < length <= (1 << 20) else b""
        if TOKEN in url.query or TOKEN.encode() in body:
            SERVICE.bump("with_token")
        if url.path == "/bench/phase":
            with SERVICE.lock:
                SERVICE.phase = query.get("set", [SERVICE.phase])[0]
            return self.reply(b"{}")
        if url.path == "/bench/events":
            with SERVICE.lock:
                return self.reply(json.dumps(SERVICE.events).encode())
        if url.path.endswith("/Login/scanLogin"):
            SERVICE.bump("scan")
            code = query.get("code", ["c"])[0]
            data = {"login_url": "http://127.0.0.1/bench-login?code=" + urllib.parse.quote(code)}
            return self.reply(json.dumps({"code": 0, "msg": "ok", "data": data}).encode())
        if url.path.endswith("/Login/seeLogin"):
            with SERVICE.lock:
                phase = SERVICE.phase
                if phase not in ("pending", "confirm"):
                    SERVICE.phase = "pending"  # one hostile answer per request of the script
            SERVICE.bump("polls")
            if phase == "confirm":
                SERVICE.bump("confirmed")
                data = {"token": TOKEN, "user_id": "7", "username": "bench"}
                return self.reply(json.dumps({"code": 0, "msg": "ok", "data": data}).encode())
            if phase != "pending":
                SERVICE.bump("hostile")
                return self.reply(wide_json(int(phase) << 20))
            return self.reply(b'{"code":201,"msg":"wait","data":null}')
        # Anything else the programs ask at start: an empty success.
        return self.reply(b'{"code":0,"msg":"ok","data":{}}')

    do_GET = answer
    do_POST = answer


def serve(args):
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    print("ready", flush=True)
    server.serve_forever()


def connect(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=120)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def exchange(port, data):
    """Sends data (stopping quietly where the server closes early) and returns its answer."""
    try:
        s = connect(port)
    except OSError as e:
        return "no connection: %s" % e
    with s:
        try:
            s.sendall(data)
        except OSError:
            pass
        answer = b""
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                answer += chunk
        except OSError:
            pass
    return answer.decode("utf-8", "replace")


def status_line(answer):
    return answer.split("\r\n", 1)[0] if answer else "(no answer)"


def produce_flood(args):
    """POST /produce with a body of args.size bytes, args.connections at once, args.rounds times."""
    body = b'{"orderid":"x","a":[' + b"[]," * ((args.size - 24) // 3) + b"[]]}"
    request = ("POST /produce HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
               "Content-Length: %d\r\n\r\n" % len(body)).encode() + body
    flood(args, request)


def head_flood(args):
    """A request head of args.size bytes, from args.connections senders at once, args.rounds times."""
    request = ("GET /produce HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + "a" * args.size + "\r\n\r\n").encode()
    flood(args, request)


def flood(args, request):
    for _ in range(args.rounds):
        answers = [None] * args.connections

        def one(i):
            answers[i] = status_line(exchange(args.port, request))

        threads = [threading.Thread(target=one, args=(i,)) for i in range(args.connections)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        print("  answers: " + "; ".join(sorted(set(answers))), flush=True)


def produce_signed(args):
    """A signed /produce for a file that is not there: the server reads it, checks the signature
    and answers "file lost" (an unsigned one gets "param error")."""
    request = {"orderid": "bench-%d" % time.time_ns(), "device": "D1", "file": "/nonexistent/bench.pdf",
               "color": "0", "copies": "1", "size": "A4", "range": "1-1", "duplex": "0", "quiet": "1"}
    keys = ["orderid", "device", "file", "color", "copies", "size", "range", "duplex", "quiet"]
    joined = "".join(request[k] for k in keys) + args.key
    request["sign"] = hashlib.md5(joined.encode()).hexdigest()
    body = json.dumps(request).encode()
    head = ("POST /produce HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: %d\r\n\r\n" % len(body)).encode()
    answer = exchange(args.port, head + body)
    text = answer.split("\r\n\r\n", 1)[-1]
    print(text.strip().replace("\n", " "), flush=True)
    return 0 if '"file lost"' in text else 1


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    for name in ("serve", "produce-flood", "head-flood", "produce-signed"):
        p = sub.add_parser(name)
        p.add_argument("--port", type=int, required=True)
        p.add_argument("--size", type=int, default=0)
        p.add_argument("--connections", type=int, default=8)
        p.add_argument("--rounds", type=int, default=1)
        p.add_argument("--key", default="")
    args = parser.parse_args()
    commands = {"serve": serve, "produce-flood": produce_flood, "head-flood": head_flood,
                "produce-signed": produce_signed}
    sys.exit(commands[args.command](args) or 0)


if __name__ == "__main__":
    main()
