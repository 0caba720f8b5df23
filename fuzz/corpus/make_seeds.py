#!/usr/bin/env python3
"""Writes the small seed corpus of every fuzz target into fuzz/corpus/<target>/.

Each seed is a well-formed input of the kind the target reads, so a run starts from the
interesting shapes instead of finding them byte by byte. Run it again after changing a seed.
"""
import hashlib
import json
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
KEY = "fuzz-produce-key-20c"  # produce_fuzz's key


def put(target, name, data):
    folder = os.path.join(HERE, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def put_once(target, name, make):
    """Seeds Ghostscript writes differ from run to run (dates, ids): made only when missing."""
    if not os.path.exists(os.path.join(HERE, target, name)):
        put(target, name, make())


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def reply(data, code=0, msg="ok"):
    return compact({"code": code, "msg": msg, "data": data})


# The reply targets' status mark (ReplyPeer): 0 a body cut half-way, 1 400, ..., 7 500.
def status(index, body):
    return "\x01" + chr(index) + body


CALLS = 25  # vrk_reply_fuzz's calls


# A small PCL XL job as Ghostscript writes it (one page, low resolution, a line of text).
def pcl_xl(device):
    out = os.path.join(HERE, "seed.pcl")
    subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=" + device, "-r30", "-g120x160",
                    "-sOutputFile=" + out, "-c", "/Helvetica findfont 10 scalefont setfont 10 10 moveto "
                    "(seed) show 0 0 1 setrgbcolor 5 5 20 20 rectfill showpage"], check=True)
    with open(out, "rb") as f:
        data = f.read()
    os.remove(out)
    return data


# A two-page PDF as Ghostscript writes it.
def pdf_seed():
    out = os.path.join(HERE, "seed.pdf")
    subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-g120x160",
                    "-sOutputFile=" + out, "-c", "showpage showpage"], check=True)
    with open(out, "rb") as f:
        data = f.read()
    os.remove(out)
    return data


def read_seed(target, name):
    with open(os.path.join(HERE, target, name), "rb") as f:
        return f.read()


def main():
    # Service replies.
    put("fuzz_api_reply", "ok", reply({"token": "a-b", "user_id": 7}))
    put("fuzz_api_reply", "refused", reply(None, 5, "busy"))
    put("fuzz_api_reply", "not_json", "<html>502</html>")

    # Discovery replies and the account header behind a NUL.
    box = compact({"run_mode": "2", "ip": "127.0.0.5", "device_code": "BOX1"})
    put("fuzz_discovery_reply", "box", box)
    put("fuzz_discovery_reply", "box_env", compact({"run_mode": "正式", "ip": "127.0.0.5", "device_code": "BOX1"}))
    put("fuzz_discovery_reply", "nested", compact({"device_code": {"a": [1, 2, {"b": None}]}}))
    put("box_fuzz", "box", box)
    put("box_fuzz", "account", box + "\0" + "p@ss word")

    # The rewrites: job byte, buffer byte, then the job file.
    pjl = "\n@PJL SET QTY=2\n@PJL SET COPIES=2\n@PJL ENTER LANGUAGE=PCLXL\n"
    custom_a3 = bytes([0xD1, 0x9A, 0x0B, 0x68, 0x10, 0xF8, 0x2F, 0xC0, 0x02, 0xF8, 0x30])
    duplex0 = bytes([0xC0, 0x00, 0xF8, 0x35, 0xD1, 0x9A, 0x0B, 0x68, 0x10])
    put("rewrite_file_fuzz", "brother_copies", bytes([0x2A, 3]) + pjl.encode() * 3)
    put("rewrite_file_fuzz", "ricoh_a3", bytes([0x41, 5]) + b"x" * 7 + custom_a3 * 2)
    put("rewrite_file_fuzz", "xerox_duplex", bytes([0xC0, 1]) + duplex0 + b"--" + duplex0)
    put("rewrite_file_fuzz", "sharp_a3", bytes([0xC4, 9]) + b"\n@PJL ENTER LANGUAGE=PCLXL \n" + custom_a3)

    # Stored documents: config.json, the settings, status and login rows.
    put("fuzz_stored_json", "config", compact({"https_server": "http://127.0.0.1:18080", "version": "2.10",
                                               "produce_port": 19878, "device_list": [1, 2]}))
    put("fuzz_stored_json", "settings", compact({"run_mode": 1, "produce_print": 1, "agency_id": 3,
                                                 "printer_lists": [{"code": "A", "ip": "127.0.0.1", "id": "4"}]}))
    put("fuzz_stored_json", "login", compact({"login_token": "a-b", "login_time": 1700000000,
                                              "user_id": "7", "user_name": "测试"}))

    # Merchants and price configuration.
    rule = {k: "15" for k in ("mono_a4_s", "mono_a4_d", "color_a4_s", "color_a3_d")}
    rule.update({"id": 1, "materiel_type_id": 2, "m_weight": 70, "m_name": "paper"})
    put("servicer_fuzz", "merchant", compact({
        "name": "shop", "id": "9", "tag": ["a", "b"], "lng": "1", "lat": "2",
        "merchant_info": {"print_config": [
            {"name": "size", "value": ["A4", "A3"]}, {"name": "double", "value": ["单面", "双面"]},
            {"name": "binding", "value": ["不装订", "胶装"]}, {"name": "binding_price", "value": ["0", "300"]}]},
        "price_rule": [rule],
        "freight_price": {"fixed_freight_amount": 800, "pick_up_freight_amount": 0,
                          "freight_discount": [{"order_amount": 5000, "discount_amount": 500}]}}))
    put("servicer_fuzz", "empty", "{}")

    # Device lists of the self-service panel: mode byte, then the reply's "data" as the target
    # reads it: mode 0 an agency's object with its device list, the others a list of accounts.
    devices = [{"device_id": 1, "device_code": "D1", "device_nickname": "打印机", "brand": "HP", "model": "x",
                "size": "A4", "color": "1", "device_ip": "127.0.0.9", "device_status": 1,
                "device_username": "u", "device_password": "p"},
               {"device_id": 2, "device_code": 7, "device_status": 3},
               {"device_id": 1, "device_code": "again"}]
    put("share_fuzz", "company", b"\x02" + compact([{"id": 5, "name": "c", "limit_color": 1, "device_list": devices},
                                                    {"id": 6, "name": "d", "device_list": devices[1:]},
                                                    {"id": 5, "name": "twice"}]).encode())
    put("share_fuzz", "agency", b"\x00" + compact({"device_list": devices}).encode())
    put("share_fuzz", "personal", b"\x03" + compact([{"id": 0, "name": "p", "device_list": devices}]).encode())

    # Requests to the local server: piece byte, then the request.
    request = ("POST /produce?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
               "Content-Length: 2\r\n\r\n{}")
    put("fuzz_http_request", "post", b"\x07" + request.encode())
    put("fuzz_http_request", "no_space", b"\x01" + request.replace("Content-Length: 2", "Content-Length:2").encode())
    put("fuzz_http_request", "get", b"\x3f" + b"GET /brevantoa_ip HTTP/1.1\r\nHost: x\r\n\r\n")

    # The production server's handlers: handler byte (bit 7 signs), then the body.
    produce = {"orderid": "o-1", "device": "DEV1", "file": "/tmp/x.pdf", "color": "0", "copies": "2",
               "size": "A4", "range": "1-3", "duplex": "0", "quiet": "1", "sign": "0" * 32, "wait_time": 5}
    order = {k: produce[k] for k in ("orderid", "file", "color", "copies", "size", "range", "duplex")}
    order["sign"] = hashlib.md5(("".join(order[k] for k in ("file", "color", "copies", "size", "range",
                                                            "duplex")) + KEY).encode()).hexdigest()
    put("produce_fuzz", "produce_signed", b"\x80" + compact(produce).encode())
    put("produce_fuzz", "brevantoa_signed", b"\x81" + compact(order).encode())
    put("produce_fuzz", "brevantoa_ip", b"\x02" + compact({"sign": order["sign"]}).encode())
    # Sent twice (0x40): the second is answered from the first.
    put("produce_fuzz", "produce_repeat", b"\xc0" + compact(dict(produce, range="1-1", wait_time=1)).encode())

    # Spool tickets.
    ticket = {"id": 3, "printer": "Qivora智能云打印机", "document": "报告(1)", "status": 8, "copies": 2,
              "duplex": 2, "paper_size": 8, "color": 2, "collate": 1, "writer_pid": 100, "writer_start": 5}
    put("spool_ticket_fuzz", "ticket", compact(ticket))
    ticket.update({"port_device": 1, "port_inode": 2, "port_size": 3, "port_modified_ns": 4})
    put("spool_ticket_fuzz", "ticket_port", compact(ticket))

    # Hand-overs: even byte the launch argument (the login variable behind a NUL), odd byte the
    # later start's frames in pieces (size byte, then the bytes).
    put("handover_fuzz", "login", b"\x00token=a-b;7;\xe6\xb5\x8b\xe8\xaf\x95")
    put("handover_fuzz", "env_login", b"\x02token=\0a-b;7;name")
    put("handover_fuzz", "path", b"\x01token=/tmp/a.pdf")
    path = b"/tmp/doc.pdf"
    framed = len(path).to_bytes(4, "big") + path + bytes(4)
    put("handover_fuzz", "frames", b"\x01" + b"".join(bytes([len(framed[i:i + 5]) - 1]) + framed[i:i + 5]
                                                      for i in range(0, len(framed), 5)))
    # As the running program reads a later start: a path with its deadline (the length's top bit).
    deadline = (len(path) + 8 | 0x80000000).to_bytes(4, "big") + (123456789).to_bytes(8, "big") + path
    put("handover_fuzz", "deadline", b"\x03" + bytes([len(deadline) - 1]) + deadline)

    # A merchant's configuration (both programs read the same reply).
    config = {"merchant_info": {"print_config": [{"name": "size", "value": ["A4", "A3"]},
                                                 {"name": "double", "value": ["单面", "双面"]}]},
              "price_rule": [rule], "freight_price": {"fixed_freight_amount": 800}}

    # VrkMonitor's replies: call byte (modulo CALLS), then the bodies the fake answers with, one per
    # request, apart at NUL bytes; a piece may open with a status (status()).
    user = {"token": "a-b", "user_id": 7, "username": "测试"}
    vrk = {
        "login_url": (0, reply({"login_url": "http://127.0.0.1/l"})),
        "login_poll": (1, reply(user)),
        "sms_login": (2, reply(user)),
        "upgrade": (3, reply({"package_version": "2.0", "package_url": "http://127.0.0.1/p", "package_type": 1,
                              "patch_url": "http://127.0.0.1/q", "patch_min_supported_ver": "1.0"})),
        "campaign": (4, reply({"list": [{"id": 1, "code": "eduagency", "title": "t", "url": "http://127.0.0.1/",
                                         "image_url": "http://127.0.0.1/i.png", "weigh": 1}]})),
        "addresses": (5, reply([{"id": 4, "name": "n", "mobile": "13800000000", "province": "p", "city": "c",
                                 "area": "a", "address": "x", "default": "1"}])),
        "budget": (8, reply({"user_amount": "500", "print_amount": 120, "explain": "e", "order_id": "o1"})),
        "confirm": (9, reply({"out_trade_no": "t1", "pay_code_url": "weixin://x"})),
        "merchants": (11, reply([{"id": 9, "name": "shop"}, {"id": 10, "name": "shop2"}]) + "\0" +
                      reply(config) + "\0" + reply(None, 5, "busy")),
        "order": (13, reply({"order_id": "o-9"})),
        "convert": (14, reply({"type": "pdf_convert", "data": {"status": 5}})),
        "printerinfo": (17, compact({"result-code": 0, "tid": 3, "ip": "127.0.0.9"})),
        "device_list": (21, reply({"device_list": [{"device_code": "BOX1", "device_id": 2, "brand": "HP",
                                                    "device_status": 1}]})),
        "budget_in_debt": (8, reply({"user_amount": -300, "print_amount": 120, "order_id": "o1"})),
        "pay_see_paid": (10, reply(None)),
        "pay_see_unpaid": (10, reply(None, 1, "unpaid")),
        "pay_see_5xx": (10, status(7, reply(None))),
        "pay_see_cut": (10, status(0, reply(None))),
        "confirm_4xx": (9, status(1, reply({"out_trade_no": "t1", "pay_code_url": "weixin://x"}))),
        "pay_accounts": (23, reply({"company_info": [{"company_id": 0, "company_name": "个人", "amount": -5},
                                                     {"company_id": "31", "company_name": "c", "amount": "1200"},
                                                     {"company_id": -1, "amount": 1}]})),
    }
    for name, (pick, body) in vrk.items():
        put("vrk_reply_fuzz", name, bytes([pick]) + body.encode())
    # The storage: the credentials, a NUL, then the storage's answer; the call byte picks its
    # status: 22 a 200 (the service's callback reply), 45 a 403.
    sts = reply({"AccessKeyId": "id", "AccessKeySecret": "secret", "SecurityToken": "t", "buketName": "bucket",
                 "dir": "up/", "file_name_new": "f", "callbackUrl": "http://127.0.0.1/cb"}).encode()
    put("vrk_reply_fuzz", "storage_ok", bytes([22]) + sts + b"\0" + reply({"document_id": "d9"}).encode())
    # The upload thread: an attempt whose storage answer is a 500, then one that goes through.
    put("vrk_reply_fuzz", "upload_thread", bytes([24]) + b"\0".join([
        sts, status(7, "<Error/>").encode(), sts, reply({"document_id": "d9"}).encode()]))
    put("vrk_reply_fuzz", "storage_error", bytes([22 + CALLS]) + sts + b'\0<?xml version="1.0" encoding="UTF-8"?>\n<Error>'
        b'<Code>SignatureDoesNotMatch</Code><Message>bad</Message><RequestId>1</RequestId></Error>')

    # The mail-order program's replies: reader byte (modulo 4), then the body.
    put("qt_reply_fuzz", "accounts", b"\x04" + reply({"company_info": [
        {"company_id": 5, "company_name": "c", "amount": "1200"}]}).encode())
    put("qt_reply_fuzz", "order", b"\x05" + reply({"order_id": "o-1"}).encode())
    put("qt_reply_fuzz", "addresses", b"\x06" + reply([{"id": 4, "name": "n", "province": "p"}]).encode())
    # Merchants: nine bytes of print options (2 copies, pages 1 to 3 of 40, mono, A4, material 2,
    # one side, no binding), then the list and each one's configuration.
    put("qt_reply_fuzz", "merchants", b"\x07" + bytes([1, 2, 3, 1, 0, 1, 2, 0, 0]) + (reply([{"id": 9, "name": "shop", "lng": "1", "lat": "2"},
                                                         {"id": 10, "name": "shop2"}]) + "\0" + reply(config) + "\0" +
                                                  reply(None, 5, "busy")).encode())

    # The widget library's windows: window byte (modulo 4), then one reply per request apart at NUL.
    put("qvrui_reply_fuzz", "login", b"\x00" + "\0".join([reply({"login_url": "http://127.0.0.1/l"}),
                                                           reply(None, 1, "wait"), reply(user)]).encode())
    put("qvrui_reply_fuzz", "pay", b"\x01" + "\0".join([reply({"pay_code_url": "weixin://x", "out_trade_no": "t1"}),
                                                         reply(None, 1, "unpaid"), reply({"status": 1})]).encode())
    put("qvrui_reply_fuzz", "upload", b"\x02" + "\0".join([sts.decode(), reply({"document_id": "d9"})]).encode())
    put("qvrui_reply_fuzz", "pay_5xx_then_paid", b"\x01" + "\0".join([
        reply({"pay_code_url": "weixin://x", "out_trade_no": "t1"}), status(8, ""), status(0, reply(None)),
        reply(None)]).encode())
    # The pay window closed while waiting: the last piece answers the poll the close asks for.
    opened = reply({"pay_code_url": "weixin://x", "out_trade_no": "t1"})
    for name, closing in [("pay_closed_unpaid", reply(None, 1, "unpaid")), ("pay_closed_5xx", status(8, "")),
                          ("pay_closed_4xx_json", status(2, reply(None, 401, "login"))),
                          ("pay_closed_other_trade", reply({"out_trade_no": "t2"})),
                          ("pay_closed_paid", reply({"out_trade_no": "t1"}))]:
        put("qvrui_reply_fuzz", name, b"\x01" + "\0".join([opened, reply(None, 1, "unpaid"), closing]).encode())
    # A new document row: the server's check, then its pages (a known document), or the upload
    # and the document-id polls (a new one).
    put("qvrui_reply_fuzz", "document_known", b"\x03" + "\0".join([
        reply({"check": 1, "user_document_id": 12}), status(7, ""), reply({"filepage": 3})]).encode())
    put("qvrui_reply_fuzz", "document_new", b"\x03" + "\0".join([
        reply({"check": 0}), sts.decode(), reply({"document_id": "d9"}), status(3, ""), "d9abc"]).encode())
    put("qvrui_reply_fuzz", "document_converting", b"\x03" + reply({"check": 2, "user_document_id": "13"}).encode())

    # What VrkMonitor reopens from the money journal: flags byte (bit 0 the mail-order window,
    # bit 1 the user closes the notice, bits 2-3 the run mode, bits 4-7 whose kept files are gone),
    # the journal, then the service's answers apart at NUL: the QR payment's polls, then the device
    # lists. Its clock stands 9000 s after 1700000000.
    def journal(*entries):
        return compact({"entries": list(entries), "untold": []})

    def job_entry(eid, state, pay=True, when=1700000000):
        resume = {"job": {"id": 4, "name": "报告", "pages": 2, "copies": 1, "paper": 9},
                  "account": {"id": 5, "name": "c", "type": 2},
                  "device": {"id": 3, "code": "D1", "user": "u1", "lan": False},
                  "query": {"order": "o1", "printType": 1, "payType": 2, "document": ""}}
        if pay:
            resume["pay"] = {"trade": "t1", "url": "weixin://x", "payType": 2, "order": "o1"}
        return {"id": eid, "program": "VrkMonitor", "user": "7", "state": state, "what": "print", "order": "o1",
                "trade": "t1" if pay else "", "amount_fen": 120, "resume": resume, "when": when}

    device = {"device_id": 3, "device_code": "D1", "device_ip": "127.0.0.1", "device_username": "u1",
              "device_password": "p"}
    lists = reply({"device_list": [device]})  # run mode 0: the agency's devices
    accounts_lists = reply([{"id": 5, "name": "c", "device_list": [dict(device, device_id=2), device]}])  # mode 2
    put("resume_fuzz", "qr_paid", b"\x02" + journal(job_entry("e1", "qr_shown")).encode() + b"\0" +
        reply(None).encode() + b"\0" + lists.encode())
    put("resume_fuzz", "qr_paid_accounts", b"\x0a" + journal(job_entry("e1", "qr_shown")).encode() + b"\0" +
        reply({"out_trade_no": "t1"}).encode() + b"\0" + accounts_lists.encode())
    put("resume_fuzz", "qr_paid_twice", b"\x02" + journal(dict(job_entry("e1", "qr_shown"), resume=dict(
        job_entry("e1", "qr_shown")["resume"], newer="t2"))).encode() + b"\0" + reply(None).encode())
    put("resume_fuzz", "qr_unpaid", b"\x02" + journal(job_entry("e1", "qr_shown")).encode() + b"\0" +
        reply(None, 1, "unpaid").encode())
    put("resume_fuzz", "qr_unpaid_recent", b"\x02" + journal(job_entry("e1", "qr_shown", when=1700008000)).encode() +
        b"\0" + reply(None, 1, "unpaid").encode())
    put("resume_fuzz", "qr_5xx", b"\x02" + journal(job_entry("e1", "qr_shown")).encode() + b"\0" +
        status(7, "").encode() + b"\0" + status(2, lists).encode())
    put("resume_fuzz", "in_flight_and_gone", b"\x22" + journal(
        job_entry("e1", "in_flight", pay=False), job_entry("e2", "unknown"), job_entry("e3", "notice"),
        dict(job_entry("e4", "unknown"), user="8")).encode() + b"\0" + lists.encode())
    put("resume_fuzz", "sending_found", b"\x0a" + journal(job_entry("e1", "sending", pay=False)).encode() + b"\0" +
        accounts_lists.encode())
    order = {"pay_type": 2, "company_id": 5, "amount": 300, "order": {"print_file": [{"document_id": "d1"}]},
             "document_id": "d1", "view": {"address": "a", "merchant": "m", "account": "c", "paper_size": 2}}

    # The order's money matter as the window writes it (resume.matter).
    def trade(number, when, heard="not_yet"):
        return {"trade": number, "amount": 300, "pay_type": 2, "heard": heard, "use": "open", "shown_at": when,
                "told": False, "shared": False, "basis": "", "beside_charge": False}

    def matter(*trades, charge="none", charge_trade="", window_closed=True):
        return {"kind": "order", "charge": charge, "charge_trade": charge_trade, "amount": 300,
                "may_have_printed": False, "print_unsure": False, "prints_allowed": 0, "user_ended": False,
                "set_aside": False, "parked": False, "window_closed": window_closed, "aside_by_close": False,
                "code_pay_type": 0, "basis": "", "tells": [], "trades": list(trades)}

    def mail_entry(eid, number, when, **more):
        return {"id": eid, "program": "VrkMonitor cloudprint", "user": "7", "state": "qr_shown",
                "what": "order: charge none, 1 trade(s)", "order": "", "trade": number, "amount_fen": 300,
                "resume": dict(order, matter=matter(trade(number, when), **more)), "when": when}

    mail = mail_entry("m1", "t1", 1700000000)
    balance = dict(order, pay_type=1, matter=matter(charge="no_answer", window_closed=False))
    put("resume_fuzz", "mail_order", b"\x01" + journal(
        mail, dict(mail, id="m2", state="unknown", trade="", resume=balance),
        dict(mail, id="m3", resume=dict(mail["resume"], amount=0)), dict(mail, id="m4", state="notice")).encode())
    # The watch: one trade paid, one unpaid past its watch, one unpaid within it (a code is
    # watched for two hours: 1700008000 is within them, 1700000000 past them).
    put("resume_fuzz", "mail_order_watch", b"\x01" + journal(
        mail, mail_entry("m5", "t5", 1699990000), mail_entry("m6", "t6", 1700008000)).encode() + b"\0" +
        "\0".join([reply({"out_trade_no": "t1"}), reply(None, 1, "unpaid")]).encode())

    # Entries as the windows write them today: the money matter's own member under resume.matter
    # (its charge, its trades with what the service last said of each, the boxes not closed yet).
    def matter(kind, charge, trades, **flags):
        m = {"kind": kind, "charge": charge, "charge_trade": "", "amount": 120, "may_have_printed": False,
             "print_unsure": False, "prints_allowed": 0, "user_ended": False, "set_aside": False, "parked": False,
             "window_closed": False, "aside_by_close": False, "code_pay_type": 0, "basis": "b", "tells": [],
             "trades": trades}
        m.update(flags)
        return m

    def trade(number, heard="shown", use="open", **more):
        t = {"trade": number, "amount": 120, "pay_type": 2, "heard": heard, "use": use, "shown_at": 1700000000,
             "told": False, "shared": False, "basis": "b", "beside_charge": False}
        t.update(more)
        return t

    def with_matter(entry, m):
        return dict(entry, resume=dict(entry["resume"], matter=m))

    for name, state, m, answers in [
            ("matter_qr_paid", "qr_shown", matter("job", "none", [trade("t1")]), [reply(None), lists]),
            ("matter_qr_two_codes", "qr_shown", matter("job", "none", [trade("t1"), trade("t2", pay_type=3)]),
             [reply({"out_trade_no": "t2"}), reply(None, 1, "unpaid"), lists]),
            ("matter_code_request_in_flight", "in_flight", matter("job", "in_flight", [], code_pay_type=2), [lists]),
            ("matter_charge_unknown", "unknown", matter("job", "no_answer", [trade("t1", "paid", "open")],
                                                        charge_trade="t1"), [reply(None), lists]),
            ("matter_sending", "sending", matter("job", "sending", [], may_have_printed=True), [lists]),
            ("matter_claim_untold", "notice", matter("job", "printed", [trade("t1", "paid", "to_claim", told=True)],
                                                     tells=["claim:t1"]), []),
            ("matter_set_aside", "notice", matter("job", "no_answer", [], set_aside=True, parked=True,
                                                  user_ended=True, window_closed=True), []),
            ("matter_changed_order", "qr_shown", matter("job", "none", [trade("t1", basis="a")], basis="b",
                                                        tells=["changed:t1"]), [reply(None), lists])]:
        put("resume_fuzz", name, b"\x02" + journal(with_matter(job_entry("e1", state), m)).encode() + b"\0" +
            "\0".join(answers).encode())
    # The money matter in its world: the kind (bit 0: an order), then one event a byte (the
    # order of Ev in tests/unity/MoneyMatterWorld.h).
    events = ["SubmitBalance", "SubmitQr", "UserPays", "UserPaysOlder", "ReplyOk", "ReplyLost", "ReplyNo",
              "ReplyNewest", "ReplyCharged", "ReplyCodeAgain", "PayPoll", "Look", "LongWait", "PayWindowClosed",
              "OrderChange", "Close", "Choose0", "Choose1", "Kill", "KillAfterWrite", "KillNextDay",
              "LastMinute"]
    for name, kind, seq in [
            ("job_qr_paid", 0, "SubmitQr ReplyOk ReplyOk ReplyOk PayPoll UserPays ReplyOk ReplyOk ReplyOk ReplyOk"),
            ("job_qr_kill_after_write", 0, "SubmitQr ReplyOk ReplyOk KillAfterWrite UserPays Look ReplyOk ReplyOk"),
            ("job_balance_lost_retry", 0, "SubmitBalance ReplyOk ReplyLost Choose0 ReplyOk ReplyOk ReplyLost Choose0"),
            ("job_two_codes_older_paid", 0, "SubmitQr ReplyOk ReplyOk ReplyOk PayWindowClosed ReplyOk SubmitQr "
                                            "ReplyOk ReplyOk ReplyOk ReplyOk UserPaysOlder Look ReplyNewest"),
            ("order_balance_lost", 1, "SubmitBalance ReplyOk ReplyLost Choose0 ReplyOk"),
            ("order_changed_while_open", 1, "SubmitQr ReplyOk ReplyOk OrderChange UserPays Look ReplyOk Close"),
            ("job_paid_in_the_last_minute", 0, "SubmitQr ReplyOk ReplyOk ReplyOk LastMinute UserPays LastMinute "
                                               "ReplyOk ReplyOk LongWait ReplyOk"),
            ("order_code_again_next_day", 1, "SubmitQr ReplyOk ReplyOk ReplyOk KillNextDay SubmitQr ReplyOk "
                                             "ReplyCodeAgain ReplyOk")]:
        put("matter_fuzz", name, bytes([kind] + [events.index(e) for e in seq.split()]))
    put("resume_fuzz", "matter_mail_order", b"\x01" + journal(
        with_matter(mail, matter("order", "none", [trade("t1")])),
        with_matter(dict(mail, id="m2", state="unknown", trade=""), matter("order", "no_answer", []))).encode() +
        b"\0" + reply({"out_trade_no": "t1"}).encode())

    # VrkMonitor's mail-order window at a start: the journal, then the answer to every paySee poll.
    watched = journal(mail, mail_entry("m6", "t6", 1700008000), mail_entry("m5", "t5", 1699990000))
    for name, poll in [("one_paid", reply({"out_trade_no": "t1"})), ("all_paid", reply(None)),
                       ("unpaid", reply(None, 1, "unpaid")), ("no_answer", status(8, ""))]:
        put("mail_order_window_fuzz", name, watched + "\0" + poll)
    # Two codes of one closed order, both paid: one is taken over, the other told as a payment to claim.
    two = dict(mail, id="m7", trade="t8", what="order: charge none, 2 trade(s)",
               resume=dict(order, matter=matter(trade("t7", 1700008000), trade("t8", 1700008100))))
    put("mail_order_window_fuzz", "two_codes_paid", journal(two) + "\0" + reply(None))
    # The window was open when the program ended: reopened, its code asked first.
    put("mail_order_window_fuzz", "window_open", journal(mail_entry("m9", "t9", 1700008000, window_closed=False)) +
        "\0" + status(8, ""))

    # The job window's money: one event a byte (see job_money_fuzz.cpp). 0 the print button (the
    # next byte picks the pay type), 2 one background task, 3 the service answers the request out
    # (bit 0 it arrived, bit 1 its answer is cut, bit 2 a code request charged), 4 the pay window
    # ends (bit 0 paid), 5 the phone pays a code, 8 the clock, 11 a kill, 12 every background task.
    for name, events in [("balance", [0, 0, 12, 3, 1, 12]),
                         ("qr_paid", [0, 1, 12, 3, 1, 12, 4, 1, 12, 3, 1, 12]),
                         ("code_charged_cut", [0, 1, 12, 3, 7, 12, 11, 3, 12, 0, 12, 3, 1, 12]),
                         ("balance_lost_kill", [0, 0, 12, 3, 3, 12, 11, 1, 12, 0, 12, 3, 1, 12]),
                         ("two_codes", [0, 1, 12, 3, 1, 12, 5, 0, 4, 2, 12, 8, 10, 12, 0, 2, 12, 3, 1, 12, 4, 1,
                                        12, 3, 1, 12]),
                         ("paid_then_left", [0, 1, 12, 3, 1, 12, 4, 0, 12, 5, 0, 10, 12, 8, 60, 12, 6, 0, 12])]:
        put("job_money_fuzz", name, bytes(events))

    # What the mail-order program reopens: the journal, then the pay accounts and the poll.
    body = compact({"print_file": [{"document_id": "d1", "copies": 1}], "address_id": 4})
    kept = {"body": body, "pay_type": 2, "company_id": 0, "detail": "d", "account": "个人", "pay_code_url": "weixin://x",
            "paid": 0}
    qr = {"id": "q1", "program": "qvrdriver_qt", "user": "7", "state": "qr_shown", "what": "order", "order": "",
          "trade": "t1", "amount_fen": 300, "resume": kept, "when": 1700000000}
    accounts = reply({"company_info": [{"company_id": 0, "company_name": "个人", "amount": 5000}]})
    for name, entry, poll in [("qr_paid", qr, reply(None)), ("qr_unpaid", qr, reply(None, 1, "unpaid")),
                              ("qr_cut", qr, status(0, reply(None))),
                              ("paid_no_order", dict(qr, state="paid_no_order", resume=dict(kept, paid=1)), ""),
                              ("in_flight_balance", dict(qr, state="in_flight", trade="", resume=dict(kept, pay_type=1)),
                               ""),
                              ("code_never_shown", dict(qr, state="qr_shown", trade=""), "")]:
        put("order_resume_fuzz", name, journal(entry) + "\0" + accounts + "\0" + poll)

    # Watched codes beside the resumed one: paid, or unpaid with one past its time (the clock
    # stands an hour after 1700000000).
    for name, poll in [("watch_paid", reply({"out_trade_no": "t2"})), ("watch_expired", reply(None, 1, "unpaid"))]:
        put("order_resume_fuzz", name, compact({"entries": [qr, dict(qr, id="q2", trade="t2"),
                                                            dict(qr, id="q3", trade="t3", when=1699990000)],
                                                "untold": []}) + "\0" + accounts + "\0" + poll)

    # The same program's entries as it writes them today: the page's payload beside the money
    # matter under "matter" (every trade of the order, its request, what the user decided).
    payload = {"body": body, "pay_type": 2, "company_id": 0, "detail": "d", "account": "个人", "provider": "城东快印",
               "pay_code_url": "weixin://x"}

    def trade(number, heard="not_yet", use="open", shown=1700000000, **more):
        return dict({"trade": number, "amount": 300, "pay_type": 2, "heard": heard, "use": use, "shown_at": shown,
                     "told": False, "shared": False, "basis": "b", "beside_charge": False}, **more)

    def matter(charge="none", trades=(), charge_trade="", **more):
        return dict({"kind": "order", "charge": charge, "charge_trade": charge_trade, "amount": 300,
                     "may_have_printed": False, "print_unsure": False, "prints_allowed": 0, "user_ended": False,
                     "set_aside": False, "parked": False, "window_closed": True, "aside_by_close": False,
                     "code_pay_type": 0, "basis": "b", "tells": [], "trades": list(trades)}, **more)

    def today(eid, state, m, trade_no=""):
        return {"id": eid, "program": "qvrdriver_qt", "user": "7", "state": state, "what": "order", "order": "",
                "trade": trade_no, "amount_fen": 300, "resume": dict(payload, matter=m), "when": 1700000000}

    polls = "\0".join([reply({"out_trade_no": "t1"}), reply(None, 1, "unpaid")])
    for name, entries, poll in [
            # Two codes of one order: the older one expired unpaid, the newer one paid.
            ("matter_paid_beside_expired", [today("q1", "qr_shown", matter(trades=[
                trade("t0", shown=1699990000), trade("t1", shown=1700000000)]), "t1")],
             "\0".join([reply({"out_trade_no": "t1"}), reply({"out_trade_no": "t1"}), reply(None, 1, "unpaid")])),
            # The order request in doubt, paid by a code; another code open.
            ("matter_order_in_doubt", [today("q1", "unknown", matter("no_answer", [trade("t1", "paid"), trade("t2")],
                                                                      "t1", window_closed=False), "t1")], polls),
            # Set aside by the user, its other code still open and told at this start.
            ("matter_set_aside", [today("q1", "notice", matter("no_answer", [trade("t1", "paid"), trade("t2")], "t1",
                                                                user_ended=True, set_aside=True, parked=True), "t1")],
             polls),
            # Made, a second payment of it told as one to claim and its box not closed before the end.
            ("matter_claim_box_open", [today("q1", "notice", matter("made", [trade("t1", "paid", "used"),
                                                                            trade("t2", "paid", "to_claim", told=True)],
                                                                    "t1", tells=["claim:t2"]), "t2")], ""),
            # A code made for the order before it changed: never used for the changed one.
            ("matter_changed_order", [today("q1", "qr_shown", matter(trades=[trade("t1", basis="before")]), "t1")],
             reply(None)),
            # One trade in two entries: never used, told.
            ("matter_shared_trade", [today("q1", "paid_no_order", matter(trades=[trade("t1", "paid")]), "t1"),
                                     today("q2", "paid_no_order", matter(trades=[trade("t1", "paid")]), "t1")],
             reply(None))]:
        put("order_resume_fuzz", name, journal(*entries) + "\0" + accounts + "\0" + poll)

    # The raw send: flags (bit 0 short limits, bits 1-2 passes less one, bit 3 a file past the
    # chunk size, bit 4 a small window), the script's length, the printer's script, the job.
    job = b"\x1b%-12345X@PJL ENTER LANGUAGE=PCLXL\n" * 40
    for name, flags, script in [("plain", 0, b""), ("chatty", 0x10, b"\x18\x3a\x29\x17"),
                                ("big_two_passes", 0x1a, b"\x08\x29"), ("reset", 0, b"\x08\x04"),
                                ("close_early", 0, b"\x05"), ("stall_out", 0x11, b"\x07\x06"),
                                ("half_close", 0, b"\x07\x03")]:
        put("raw_sender_fuzz", name, bytes([flags, len(script)]) + script + job)
    # A printer that ends its side at once and then takes nothing: the sender's data fills its
    # small window, and its close comes before it took the whole job.
    put("raw_sender_fuzz", "closed_before_taken", bytes([0x11, 2]) + b"\x03\x06" + job * 10)

    # The upgrade: bit 0 the URL check alone (URL, NUL, API server), else the version reply; "@BASE"
    # is the fake's URL.
    def version(url, patch, kind=0, minimum="0.9.0"):
        return reply({"package_version": "2.0.0", "package_url": url, "package_type": kind, "patch_url": patch,
                      "patch_min_supported_ver": minimum})
    put("upgrade_fuzz", "manual_patch", b"\x00" + version("@BASE/pkg/full.exe", "@BASE/pkg/patch.exe").encode())
    put("upgrade_fuzz", "manual_full", b"\x10" + version("@BASE/pkg/full.exe", "@BASE/p.exe", 0, "1.5.0").encode())
    put("upgrade_fuzz", "asked_yes", b"\x16" + version("@BASE/pkg/full.exe", "@BASE/pkg/patch.exe", 1).encode())
    put("upgrade_fuzz", "asked_no", b"\x0a" + version("@BASE/pkg/full.exe", "@BASE/pkg/patch.exe", 1).encode())
    put("upgrade_fuzz", "other_host", b"\x00" + version("http://127.0.0.2/full.exe", "http://evil@127.0.0.1/p.exe").encode())
    put("upgrade_fuzz", "url_traversal", b"\x01@BASE/pkg/..%2f..%2fx.exe\0")
    put("upgrade_fuzz", "url_https", b"\x01https://api.example.com:443/a/setup-2.exe\0https://API.example.com/w1")
    put("upgrade_fuzz", "url_backslash", b"\x01https://api.example.com\\@evil.example/x.exe\0https://api.example.com")

    # The local server's socket loop: write size byte (64 and up: all at once), then the bytes.
    put("http_server_fuzz", "post", b"\x40" + request.encode())
    put("http_server_fuzz", "post_in_pieces", b"\x02" + request.encode())
    put("http_server_fuzz", "pipelined", b"\x40" + (request * 2).encode())
    put("http_server_fuzz", "chunked", b"\x05" + b"POST /produce HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked"
        b"\r\n\r\n2\r\n{}\r\n0\r\n\r\n")
    put("http_server_fuzz", "get_produce", b"\x40" + b"GET /produce HTTP/1.1\r\nHost: x\r\n\r\n")
    put("http_server_fuzz", "target_control", b"\x40" + request.replace("?x=1", "?x=\x0b").encode())
    put("http_server_fuzz", "cut", b"\x40" + request.encode()[:-1])
    # A head past the 64 KiB limit: answered 431 (run these two targets with -max_len=70000).
    big_head = b"GET / HTTP/1.1\r\nHost: x\r\nX-Pad: " + b"a" * 65600 + b"\r\n\r\n"
    put("http_server_fuzz", "head_too_large", b"\x40" + big_head)
    put("fuzz_http_request", "head_too_large", b"\x3f" + big_head)

    # Push messages.
    put("push_message_fuzz", "init", compact({"type": "init", "data": {"client_id": "c1"}}))
    put("push_message_fuzz", "login", compact({"type": "login", "return_code": 0, "message": "ok"}))
    put("push_message_fuzz", "convert", compact({"type": "pdf_convert",
                                                  "data": {"status": 5, "user_document_id": "d1"}}))

    # Files an earlier run left: the memory of production requests (even byte), a settings file
    # and its backup apart at NUL (odd byte; bit 1 moves it into a new database).
    put("stored_files_fuzz", "replays", b"\x00vrk-produce-replays 1\n" + b"0" * 64 + b" 1700000500\n")
    put("stored_files_fuzz", "legacy", b"\x03" + compact({"run_mode": 1}).encode() + b"\0" +
        compact({"run_mode": 2}).encode())

    # A PDF the user picked.
    put_once("pdf_pages_fuzz", "two_pages", pdf_seed)

    # PCL XL jobs: buffer byte, then the stream.
    put_once("pclxl_fuzz", "mono", lambda: b"\x03" + pcl_xl("pxlmono"))
    put_once("pclxl_fuzz", "colour", lambda: b"\x10" + pcl_xl("pxlcolor"))

    # The money journal, then behind a NUL an older unsettled record; program byte (modulo 3).
    entry = {"id": "e1", "program": "VrkMonitor", "user": "7", "state": "qr_shown", "what": "pay", "order": "o1",
             "trade": "t1", "amount_fen": 120, "resume": {"company_id": 5}, "when": 1700000000}
    put("money_journal_fuzz", "journal", b"\x00" + compact({"entries": [entry], "untold": []}).encode())
    put("money_journal_fuzz", "older", b"\x02" + compact({"entries": [dict(entry, program="qvrdriver_qt")],
                                                          "untold": ["VrkMonitor"]}).encode() + b"\0" +
        compact([{"user": "7", "what": "order", "order": "o2", "amount_fen": 300, "when": 1700000000}]).encode())

    # A caught job file: record and printer byte, account byte, then the file (PJL header, stream).
    mono = read_seed("pclxl_fuzz", "mono")[1:]
    put("job_file_fuzz", "brother", b"\x02\x00" + b"\x1b%-12345X@PJL JOB NAME=\"a\"\n@PJL SET QTY=3\n"
        b"@PJL XJAFILENAME=\"report (1).pdf\"\n@PJL ENTER LANGUAGE=PCLXL\n" + mono)
    put("job_file_fuzz", "konica", b"\x05\x08" + b"\x1b%-12345X@PJL SET COPIES=2\n@PJL ENTER LANGUAGE=PCLXL\n" + mono)

    # qvr-print: reader byte (modulo 3), then an input's start, a stream or a command line.
    put("qvr_print_fuzz", "pdf_head", b"\x00%PDF-1.4\n")
    put("qvr_print_fuzz", "job_head", b"\x03\x1b%-12345X@PJL JOB NAME=\"a\"\n@PJL SET QTY=2\n@PJL ENTER LANGUAGE=PCLXL\n")
    put("qvr_print_fuzz", "stream", b"\x04" + mono)
    put("qvr_print_fuzz", "stream_a3_colour", b"\x0a" + mono)
    put("qvr_print_fuzz", "command_line", b"\x02" + b"\0".join([b"-n", b"3", b"-d", b"long", b"-p", b"A3", b"--colour",
                                                                b"-t", b"report", b"--", b"/tmp/a.pdf"]))


if __name__ == "__main__":
    main()
