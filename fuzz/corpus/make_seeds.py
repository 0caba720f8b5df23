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

    # Device lists of the self-service panel: mode byte, then the reply.
    devices = [{"id": 1, "code": "D1", "display": "打印机", "status": 1, "brand": "HP", "model": "x"}]
    put("share_fuzz", "company", b"\x02" + reply([{"company_id": 5, "company_name": "c", "balance": 100,
                                                    "device_list": devices}]).encode())
    put("share_fuzz", "personal", b"\x00" + reply({"device_list": devices}).encode())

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

    # VrkMonitor's replies: call byte (modulo 23), then the bodies the fake answers with, one per
    # request, apart at NUL bytes.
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
    }
    for name, (pick, body) in vrk.items():
        put("vrk_reply_fuzz", name, bytes([pick]) + body.encode())
    # The storage: the credentials, a NUL, then the storage's answer; the call byte picks its
    # status: 22 a 200 (the service's callback reply), 45 a 403.
    sts = reply({"AccessKeyId": "id", "AccessKeySecret": "secret", "SecurityToken": "t", "buketName": "bucket",
                 "dir": "up/", "file_name_new": "f", "callbackUrl": "http://127.0.0.1/cb"}).encode()
    put("vrk_reply_fuzz", "storage_ok", bytes([22]) + sts + b"\0" + reply({"document_id": "d9"}).encode())
    put("vrk_reply_fuzz", "storage_error", bytes([45]) + sts + b'\0<?xml version="1.0" encoding="UTF-8"?>\n<Error>'
        b'<Code>SignatureDoesNotMatch</Code><Message>bad</Message><RequestId>1</RequestId></Error>')

    # The mail-order program's replies: reader byte (modulo 4), then the body.
    put("qt_reply_fuzz", "accounts", b"\x04" + reply({"company_info": [
        {"company_id": 5, "company_name": "c", "amount": "1200"}]}).encode())
    put("qt_reply_fuzz", "order", b"\x05" + reply({"order_id": "o-1"}).encode())
    put("qt_reply_fuzz", "addresses", b"\x06" + reply([{"id": 4, "name": "n", "province": "p"}]).encode())
    put("qt_reply_fuzz", "merchants", b"\x07" + (reply([{"id": 9, "name": "shop", "lng": "1", "lat": "2"},
                                                         {"id": 10, "name": "shop2"}]) + "\0" + reply(config) + "\0" +
                                                  reply(None, 5, "busy")).encode())

    # The widget library's windows: window byte (modulo 3), then one reply per request apart at NUL.
    put("qvrui_reply_fuzz", "login", b"\x00" + "\0".join([reply({"login_url": "http://127.0.0.1/l"}),
                                                           reply(None, 1, "wait"), reply(user)]).encode())
    put("qvrui_reply_fuzz", "pay", b"\x01" + "\0".join([reply({"pay_code_url": "weixin://x", "out_trade_no": "t1"}),
                                                         reply(None, 1, "unpaid"), reply({"status": 1})]).encode())
    put("qvrui_reply_fuzz", "upload", b"\x02" + "\0".join([sts.decode(), reply({"document_id": "d9"})]).encode())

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
