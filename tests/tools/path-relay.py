#!/usr/bin/env python3
r"""A loopback HTTP relay for hand walks: forwards every request to an upstream on loopback and,
for chosen paths, holds the request or its answer, rewrites the answer's JSON, or cuts or stalls the
answer after its status line.

  scripts/run --relay --late /w1/Printing/confirmPrint=3000     (the relay in front of qvr-sim)

  path-relay.py --listen 28090 --upstream 28080 \
      --hold /c2/company/cloudCompanyList=4000 \
      --late /w1/Printing/confirmPrint \
      --cut /c3/cloud_order/creatOrderwithfiles=20 \
      --stall /c3/cloud_order/creatOrderwithfiles=20:15000

  path-relay.py --config build/release/sim-config.json \
      --body '/w1/Printing/paySee={"code":1,"msg":"等待支付"}x5' \
      --set '/w1/Printing/paySee=data.out_trade_no="T999999"'

--hold PATH[=MS]     waits MS before forwarding (the answer itself is whole)
--late PATH[=MS]     forwards at once (the request takes effect) and holds the whole answer MS
                     (without =MS: until the rules are turned off)
--cut PATH=BYTES     sends the status line, the headers and BYTES of the body, then closes
--stall PATH=B:MS    as --cut, but holds the connection MS before closing
--body PATH=JSON     answers with JSON (PATH=@FILE: the JSON in FILE) in place of the upstream's
                     body; status and headers stay, and the request still takes effect upstream
--set PATH=MEMBER=JSON
                     sets one member of the answer's JSON: MEMBER is a dotted path of object keys
                     and array indexes (data.out_trade_no, data.list.0.status); objects missing on
                     the way are made. JSON is a JSON value: quote a string ("T1"), null is null
--drop PATH=MEMBER   removes one member of the answer's JSON (data.out_trade_no: an answer that
                     names no trade)
                     (rewrites come in this order, before --cut/--stall; an answer that is not JSON,
                     or a member under one that is not an object or array, goes on unchanged and the
                     relay says so)
--off                starts with every rule off; `kill -USR1 PID` turns the rules on and off, and
                     turning them off releases every request and answer held
--config FILE        the upstream is FILE's https_server (http://127.0.0.1:PORT); the relay listens on
                     PORT+10 unless --listen says otherwise
--program-config OUT writes FILE with https_server pointing at the relay to OUT (mode 0600)
--check              checks the rules and ends
A rule may end in xN to apply to the next N requests only (default: every request). PATH is the
request's path without its query and must match exactly; every request is logged with its path.
Paths worth holding: /w1/Printing/confirmPrint, /w1/Printing/paySee, /w1/printing/thirdPay,
/c3/cloud_order/creatOrderwithfiles, /cloud_order/thirdpay, /cloud_order/paySee. Worth rewriting:
the pay polls (paySee answering "not yet" with --body ...x5, or paid for another trade with --set
.../paySee=data.out_trade_no="T999999") and the thirdPay answers (data.out_trade_no).
Both addresses are 127.0.0.1: the relay never talks to another machine.
"""
import argparse
import copy
import http.client
import http.server
import json
import os
import re
import signal
import sys
import threading
import time
from urllib.parse import urlsplit

LOOPBACK = "127.0.0.1"
FORMS = {"hold": "PATH[=MS]", "late": "PATH[=MS]", "body": "PATH=JSON or PATH=@FILE",
         "set": "PATH=MEMBER=JSON", "drop": "PATH=MEMBER", "cut": "PATH=BYTES", "stall": "PATH=BYTES:MS"}
REWRITES = ("body", "set", "drop")
RELAY_OFFSET = 10  # the relay's port above the API's, with --config


def number(text):
    if not text.isdigit():
        raise ValueError(text)
    return int(text)


def json_value(text):
    """A JSON text read strictly (no NaN); ValueError when it is none."""
    def no_constant(name):
        raise ValueError(name)
    return json.loads(text, parse_constant=no_constant)


def member_path(text):
    parts = text.split(".")
    if not text or "" in parts:
        raise ValueError(text)
    return parts


class Rule:
    """One rule; before/after are the ms a request or its answer waits (None: until released)."""

    def __init__(self, kind, text):
        path, _, value = text.partition("=")
        if not path.startswith("/"):
            raise ValueError(path)
        self.kind, self.text, self.path, self.count = kind, text, path, None
        self.before = self.after = 0
        self.bytes, self.stall_ms = None, 0
        self.member = self.value = None
        if kind in REWRITES:
            self.read_rewrite(kind, value)
            return
        if "x" in value:
            value, _, n = value.rpartition("x")
            self.count = number(n)
        if kind == "hold":
            self.before = number(value) if value or "=" in text else None
        elif kind == "late":
            self.after = number(value) if value or "=" in text else None
        elif kind == "cut":
            self.bytes = number(value)
        else:
            b, _, ms = value.partition(":")
            self.bytes, self.stall_ms = number(b), number(ms)

    def read_rewrite(self, kind, value):
        # A JSON text may hold an "x": its count is taken off only when the whole is not a rule. A
        # member name is read the other way round ("data.nox2": data.no, twice).
        split = re.fullmatch(r"(.*)x([0-9]+)", value, re.S)
        ways = [(value, None)] + ([(split.group(1), int(split.group(2)))] if split else [])
        for text, count in reversed(ways) if kind == "drop" else ways:
            try:
                self.read_rewrite_value(kind, text)
            except (ValueError, OSError):
                continue
            self.count = count
            return
        raise ValueError(value)

    def read_rewrite_value(self, kind, text):
        if kind == "body":
            if text.startswith("@"):
                with open(text[1:], encoding="utf-8") as f:
                    text = f.read()
            self.value = json_value(text)
        elif kind == "set":
            member, eq, value = text.partition("=")
            if not eq:
                raise ValueError(text)
            self.member, self.value = member_path(member), json_value(value)
        else:
            self.member = member_path(text)

    def take(self, path):
        if path.split("?", 1)[0] != self.path or self.count == 0:
            return False
        if self.count is not None:
            self.count -= 1
        return True

    def rewrite(self, answer):
        """The answer after this rule, and what was done to it (or why nothing was)."""
        if self.kind == "body":
            return copy.deepcopy(self.value), "body replaced"
        *way, last = self.member
        name = ".".join(self.member)
        changed = node = copy.deepcopy(answer)  # objects made on a way that ends nowhere stay out
        for key in way:
            node = step(node, key, make=self.kind == "set")
            if node is None:
                return answer, "%s: no %s" % (self.kind, name)
        if isinstance(node, list) and last.isdigit() and int(last) < len(node):
            last = int(last)
        elif not isinstance(node, dict) or (self.kind == "drop" and last not in node):
            return answer, "%s: no %s" % (self.kind, name)
        if self.kind == "drop":
            del node[last]
            return changed, "%s dropped" % name
        node[last] = copy.deepcopy(self.value)
        return changed, "%s set to %s" % (name, dumps(self.value))

    def __str__(self):
        return "--%s %s" % (self.kind, self.text)


def step(node, key, make):
    """The object or array at member key of node (an array by index); None when there is none.
    With make, an absent or null object member that is not an index becomes an empty object."""
    if isinstance(node, dict):
        if make and node.get(key) is None and not key.isdigit():
            node[key] = {}
        child = node.get(key)
    elif isinstance(node, list) and key.isdigit() and int(key) < len(node):
        child = node[int(key)]
    else:
        return None
    return child if isinstance(child, (dict, list)) else None


def dumps(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def rewritten(data, rules, path):
    """The answer's bytes after the rewrite rules among rules; each change is logged."""
    rules = [r for r in rules if r.kind in REWRITES]
    if not rules:
        return data
    try:
        answer = None if rules[0].kind == "body" else json_value(data.decode("utf-8"))
    except ValueError:
        log("answer to %s is not JSON: it goes on unchanged" % path)
        return data
    for r in rules:
        answer, done = r.rewrite(answer)
        log("answer to %s: %s" % (path, done))
    return dumps(answer).encode("utf-8")


def rule_type(kind):
    def parse(text):
        try:
            return Rule(kind, text)
        except ValueError:
            why = ("JSON is one JSON value, a string in quotes; FILE must exist" if kind in REWRITES
                   else "numbers are whole")
            raise argparse.ArgumentTypeError("%r is not %s (PATH starts with /, %s)" % (text, FORMS[kind], why))
    return parse


class Switch:
    """The rules' on/off switch; turning it off releases every wait."""

    def __init__(self, on):
        self.cond = threading.Condition()
        self.on, self.offs = on, 0

    def toggle(self):
        with self.cond:
            self.on = not self.on
            if not self.on:
                self.offs += 1
                self.cond.notify_all()
        return self.on

    def wait(self, ms):
        with self.cond:
            start = self.offs
            self.cond.wait_for(lambda: self.offs != start, None if ms is None else ms / 1000)


def upstream_of(path):
    """The config in FILE and the port of its https_server, which must be plain http on loopback."""
    try:
        with open(path, encoding="utf-8") as f:
            config = json.load(f)
        url = urlsplit(config.get("https_server", ""))
        port = url.port
    except (OSError, ValueError, AttributeError) as e:
        sys.exit("path-relay: cannot read https_server from %s: %s" % (path, e))
    if url.scheme != "http" or url.hostname != LOOPBACK or not port:
        sys.exit("path-relay: https_server in %s is %r; the relay fronts only http://%s:PORT"
                 % (path, config.get("https_server"), LOOPBACK))
    return config, url, port


def write_program_config(config, url, port, out):
    config = dict(config, https_server=url._replace(netloc="%s:%d" % (LOOPBACK, port)).geturl())
    tmp = out + ".relay-tmp"
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        json.dump(config, f, ensure_ascii=False, indent=4)
        f.write("\n")
    os.replace(tmp, out)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--listen", type=int)
    ap.add_argument("--upstream", type=int)
    for kind, form in FORMS.items():
        ap.add_argument("--" + kind, action="append", default=[], type=rule_type(kind), metavar=form)
    ap.add_argument("--off", action="store_true")
    ap.add_argument("--config", metavar="FILE")
    ap.add_argument("--program-config", metavar="OUT")
    ap.add_argument("--check", action="store_true")
    args = ap.parse_args()
    rules = [r for kind in FORMS for r in getattr(args, kind)]
    if args.check:
        print("rules: " + (" ".join(str(r) for r in rules) or "none"))
        return
    if args.program_config and not args.config:
        ap.error("--program-config needs --config")
    if args.config:
        config, url, port = upstream_of(args.config)
        args.upstream = args.upstream or port
        args.listen = args.listen or port + RELAY_OFFSET
    if not args.listen or not args.upstream:
        ap.error("give --listen and --upstream, or --config")

    lock = threading.Lock()
    switch = Switch(not args.off)
    signal.signal(signal.SIGUSR1,
                  lambda *_: log("rules on" if switch.toggle() else "rules off: whatever they held goes on"))

    def held(what, ms):
        log("%s held %s" % (what, "until the rules are turned off" if ms is None else "%d ms" % ms))
        switch.wait(ms)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def relay(self):
            path = self.path.split("?")[0]
            log("%s %s" % (self.command, path))  # first: what a rule holds below comes after it
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else None
            with lock:
                matched = [r for r in rules if switch.on and r.take(self.path)]
            rewrites = any(r.kind in REWRITES for r in matched)
            for r in matched:
                if r.before != 0:
                    held("request to " + path, r.before)
            try:
                up = http.client.HTTPConnection(LOOPBACK, args.upstream, timeout=60)
                dropped = ("connection", "host") + (("accept-encoding",) if rewrites else ())  # JSON in clear
                headers = {k: v for k, v in self.headers.items() if k.lower() not in dropped}
                up.request(self.command, self.path, body=body, headers=headers)
                resp = up.getresponse()
                data = resp.read()
            except OSError as e:
                log("upstream %s:%d: %s" % (LOOPBACK, args.upstream, e))
                self.send_error(502, "upstream unreachable")
                return
            for r in matched:
                if r.after != 0:
                    held("answer to " + path, r.after)
            data = rewritten(data, matched, path)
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
            log("cut %s after %d of %d bytes" % (path, cut.bytes, len(data)))
            if cut.stall_ms:
                held("cut connection of " + path, cut.stall_ms)
            self.close_connection = True

        def relay_or_tell(self):
            try:
                self.relay()
            except ConnectionError:  # the client gave up while a rule held its answer
                log("the client of %s had gone: its answer was dropped" % self.path.split("?")[0])
                self.close_connection = True

        do_GET = do_POST = relay_or_tell

        def log_request(self, code="-", size="-"):
            log("%s %s answered %s" % (self.command, self.path.split("?")[0], code))

        def log_message(self, fmt, *a):
            log(fmt % a)

    try:
        server = http.server.ThreadingHTTPServer((LOOPBACK, args.listen), Handler)
    except OSError as e:
        sys.exit("path-relay: cannot listen on %s:%d: %s" % (LOOPBACK, args.listen, e.strerror))
    if args.program_config:
        write_program_config(config, url, args.listen, args.program_config)
        log("wrote %s: https_server goes through the relay" % args.program_config)
    log("relay ready on %s:%d -> %s:%d, rules %s: %s" % (
        LOOPBACK, args.listen, LOOPBACK, args.upstream, "on" if switch.on else "off",
        " ".join(str(r) for r in rules) or "none"))
    server.serve_forever()


def log(text):
    sys.stdout.write(time.strftime("%H:%M:%S ") + text + "\n")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
