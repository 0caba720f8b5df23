#!/usr/bin/env python3
"""A loopback HTTP relay for hand walks: forwards every request to an upstream on loopback and,
for chosen paths, holds the request or its answer, or cuts or stalls the answer after its status line.

  path-relay.py --listen 28090 --upstream 28080 \
      --hold /c2/company/cloudCompanyList=4000 \
      --late /w1/Print/confirmPrint=60000 \
      --cut /c3/cloud_order/creatOrderwithfiles=20 \
      --stall /c3/cloud_order/creatOrderwithfiles=20:15000

--hold PATH=MS       waits MS before forwarding (the answer itself is whole)
--late PATH=MS       forwards at once (the request takes effect) and holds the whole answer MS
--cut PATH=BYTES     sends the status line, the headers and BYTES of the body, then closes
--stall PATH=B:MS    as --cut, but holds the connection MS before closing
--off                starts with every rule off; `kill -USR1 PID` turns the rules on and off
A rule may end in xN to apply to the next N requests only (default: every request).
Both addresses are 127.0.0.1: the relay never talks to another machine.
"""
import argparse
import http.client
import http.server
import signal
import sys
import threading
import time

LOOPBACK = "127.0.0.1"
KINDS = ("hold", "late", "cut", "stall")


class Rule:
    def __init__(self, kind, text):
        path, _, value = text.partition("=")
        count = None
        if "x" in value:
            value, _, n = value.rpartition("x")
            count = int(n)
        self.kind, self.path, self.count = kind, path, count
        self.late_ms = 0
        if kind == "hold":
            self.hold_ms, self.bytes, self.stall_ms = int(value), None, 0
        elif kind == "late":
            self.hold_ms, self.bytes, self.stall_ms, self.late_ms = 0, None, 0, int(value)
        elif kind == "cut":
            self.hold_ms, self.bytes, self.stall_ms = 0, int(value), 0
        else:
            b, _, ms = value.partition(":")
            self.hold_ms, self.bytes, self.stall_ms = 0, int(b), int(ms)

    def take(self, path):
        if path.split("?", 1)[0] != self.path or self.count == 0:
            return False
        if self.count is not None:
            self.count -= 1
        return True


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--listen", type=int, required=True)
    ap.add_argument("--upstream", type=int, required=True)
    for kind in KINDS:
        ap.add_argument("--" + kind, action="append", default=[])
    ap.add_argument("--off", action="store_true")
    args = ap.parse_args()
    rules = [Rule(k, t) for k in KINDS for t in getattr(args, k)]
    lock = threading.Lock()
    on = [not args.off]

    def toggle(*_):
        on[0] = not on[0]
        log("rules %s" % ("on" if on[0] else "off"))

    signal.signal(signal.SIGUSR1, toggle)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def relay(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else None
            with lock:
                matched = [r for r in rules if on[0] and r.take(self.path)]
            for r in matched:
                if r.hold_ms:
                    log("hold %s %d ms" % (self.path.split("?")[0], r.hold_ms))
                    time.sleep(r.hold_ms / 1000)
            up = http.client.HTTPConnection(LOOPBACK, args.upstream, timeout=60)
            headers = {k: v for k, v in self.headers.items() if k.lower() not in ("connection", "host")}
            up.request(self.command, self.path, body=body, headers=headers)
            resp = up.getresponse()
            data = resp.read()
            for r in matched:
                if r.late_ms:
                    log("answer to %s held %d ms" % (self.path.split("?")[0], r.late_ms))
                    time.sleep(r.late_ms / 1000)
            cut = next((r for r in matched if r.bytes is not None), None)
            self.send_response(resp.status)
            for k, v in resp.getheaders():
                if k.lower() not in ("connection", "transfer-encoding", "content-length"):
                    self.send_header(k, v)
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Connection", "close")
            self.end_headers()
            if cut is None:
                self.wfile.write(data)
                return
            self.wfile.write(data[: cut.bytes])
            self.wfile.flush()
            log("cut %s after %d of %d bytes%s" % (self.path.split("?")[0], cut.bytes, len(data),
                                                   ", held %d ms" % cut.stall_ms if cut.stall_ms else ""))
            if cut.stall_ms:
                time.sleep(cut.stall_ms / 1000)
            self.close_connection = True

        do_GET = do_POST = relay

        def log_message(self, fmt, *a):
            log("%s %s" % (self.command, self.path.split("?")[0]))

    server = http.server.ThreadingHTTPServer((LOOPBACK, args.listen), Handler)
    log("relay ready on %s:%d -> %s:%d, rules %s" % (LOOPBACK, args.listen, LOOPBACK, args.upstream,
                                                      "on" if on[0] else "off"))
    server.serve_forever()


def log(text):
    sys.stdout.write(time.strftime("%H:%M:%S ") + text + "\n")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
