#!/usr/bin/env python3
"""Writes the seed inputs of every fuzz target into corpus/<target>/seed_*.

Seeds are a starting point for the fuzzer, laid out the way each target reads its input; inputs
that once made a target fail are kept beside them under other names and are never rewritten here.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "seed_" + name), "wb") as f:
        f.write(data)


# ---- discovery_request: flags, code page, allow-list, login, sender, clock, datagram ----
PAGES = ["GBK", "UTF-8", "GB18030", "Big5", "Shift_JIS", "EUC-KR", "ISO-8859-1",
         "windows-1252", "UTF-16LE", "UTF-16BE", "UTF-32", "KOI8-R", "no-such-code-page", ""]


def ip(text):
    a, b, c, d = (int(x) for x in text.split("."))
    return (a << 24) | (b << 16) | (c << 8) | d


def discovery(name, datagram, connected=True, page="GBK", allowed="", server=".", user="sa",
              password="secret", database="zy_sos", sender="192.168.1.23", now=1000,
              address_fails=False, settings_fail=False, page_name=None):
    flags = (1 if connected else 0) | (2 if address_fails else 0) | (4 if settings_fail else 0)
    out = bytes([flags])
    if page_name is not None:
        out += bytes([200]) + page_name.encode() + b"\n"
    else:
        out += bytes([PAGES.index(page)])
    for field in (allowed, server, user, password, database):
        out += field.encode("utf-8") + b"\n"
    out += struct.pack("<II", ip(sender), now)
    write("discovery_request", name, out + datagram)


discovery("plain", b"PC01|connect")
discovery("not_connected", b"PC01|connect", connected=False)
discovery("gbk_name", "前台01|connect".encode("gbk"))
discovery("utf8_page", "收银台|connect".encode("utf-8"), page="UTF-8")
discovery("big5_page", "櫃檯|connect".encode("big5"), page="Big5")
discovery("utf16_page", "x|connect".encode("utf-16-le"), page="UTF-16LE")
discovery("refused_sender", b"PC01|connect", allowed="10.0.0.0/8,bad")
discovery("only_invalid_ranges", b"PC01|connect", allowed="bad,300.1.1.1")
discovery("loopback", b"PC01|connect", sender="127.0.0.1")
discovery("server_port", b"PC01|connect", server="srv,1433", password="p|w")
discovery("named_instance", b"PC01|connect", server="pc\\inst")
discovery("unencodable_password", b"PC01|connect", page="ISO-8859-1", password="密码很长很长1234")
discovery("stray_lead_byte", b"PC01|connect\x81")
discovery("address_fails", b"PC01|connect", address_fails=True)
discovery("settings_fail", b"PC01|connect", settings_fail=True)
discovery("unknown_page", b"PC01|connect", page="no-such-code-page")
discovery("named_page", "ПК|connect".encode("cp1251"), page_name="windows-1251")
discovery("extra_bar", b"PC|connect|extra")
discovery("no_name", b"|connect")
discovery("bare_connect", b"connect")
discovery("upper_case", b"PC01|CONNECT")
discovery("empty", b"")
discovery("binary", bytes(range(256)))

# ---- settings_file: key index, value to write, file bytes ----
KEYS = ["servername", "database", "username", "password", "driver",
        "odbcdriver", "udpport", "clientcodepage", "allowedclients", "productline"]


def settings(name, content, key="password", value="NewValue1"):
    write("settings_file", name, bytes([KEYS.index(key)]) + value.encode() + b"\n" + content)


TYPICAL = ("[SETTING]\r\nservername=.\r\ndatabase=zy_sos\r\nusername=sa\r\npassword=abc\r\n"
           "driver=sqlite\r\nudpport=15800\r\nclientcodepage=GBK\r\n"
           "allowedclients=192.168.1.0/24, 10.0.0.5\r\nproductline=1\r\n")
settings("typical", TYPICAL.encode())
settings("bom", b"\xef\xbb\xbf" + TYPICAL.encode(), key="udpport", value="15801")
settings("gbk", "[SETTING]\r\nservername=前台电脑\r\npassword=密码\r\n".encode("gbk"), key="servername")
settings("utf16_notepad", "\ufeff[SETTING]\r\nservername=x\r\n".encode("utf-16-le"))
settings("lf_only", TYPICAL.replace("\r\n", "\n").encode(), key="driver", value="sqlserver")
settings("mixed_endings", b"[SETTING]\rservername=a\r\ndatabase=b\nusername=c\r\r\npassword=d")
settings("overlong", b"[SETTING]\npassword=" + b"x" * 5000 + b"\nudpport=1\n")
settings("overlong_gbk", b"[SETTING]\npassword=" + "密".encode("gbk") * 3000 + b"\n")
settings("missing_section", b"[OTHER]\nservername=a\n", key="allowedclients", value="1.2.3.4/32")
settings("no_sections", b"servername=a\npassword=b\n")
settings("empty", b"")
settings("duplicates", b"[setting]\nServerName=first\nservername=second\n[SETTING]\nservername=third\n")
settings("quotes_blanks", b"[ SETTING ]\n  password =  \"  spaced  \"  \n database\t=\t'q'\n")
settings("bad_numbers", b"[SETTING]\nudpport=0\nproductline=2\nclientcodepage=   \n", key="udpport", value="70000")
settings("big_port", b"[SETTING]\nudpport=99999999999999999999\nproductline=\n")
settings("broken_header", b"[SETTING\nservername=a\n[SETTING]]\nservername=b")
settings("no_final_newline", b"[SETTING]\nservername=a", key="database", value="db")
settings("nul_bytes", b"[SETTING]\x00\nserver\x00name=a\npassword=\x00\n")
settings("allowed_odd", b"[SETTING]\nallowedclients=,, ,10.1.2.3/8,::1,host.example,1.2.3.4/33\n")

# ---- database_values: per column a type byte then the value ----
COLUMNS = ["LSID", "kd_code", "cp_bmcode", "jf_ksjztime", "jf_zhjztime", "jf_mdflag", "jf_mdtime",
           "fa_name", "fa_type", "fa_dw", "fa_xmcode", "fa_xmname", "fa_cscode", "fa_csname",
           "fa_mdcode", "fa_mdname", "fa_mdcode2", "fa_mdname2", "jb_jbzc", "jb_jbjg", "jb_jzzc",
           "jb_jzjg", "jb_jzzcfz2", "jb_jzzcfz1", "jb_bjflag", "jb_bjffz", "jb_mdflag", "jb_mdjg",
           "jb_mdzc", "jb_mdjf", "jb_mdjffa", "jb_mdjffz", "jb_mdjg2", "jb_mdzc2", "jb_mdjf2",
           "jb_mdjffa2", "jb_mdjffz2", "cs_csjflag", "cs_csbzflag", "cs_cstime", "cs_csjffa",
           "fa_id", "jf_status", "kd_name"]

NULL, INT, FLOAT, DECIMAL, TEXT, TIME, MISSING = 0, 1, 2, 3, 4, 5, 0xF0
FIRST_MS = -693593 * 86400000
END_MS = 2958466 * 86400000


def value(kind, v=None, upper=False):
    if kind == MISSING:
        return bytes([MISSING])
    out = bytes([kind])
    if kind == INT:
        out += struct.pack("<q", v)
    elif kind == FLOAT:
        out += struct.pack("<d", v)
    elif kind in (DECIMAL, TEXT):
        out += v.encode("utf-8") + b"\0"
    elif kind == TIME:
        out += struct.pack("<Q", (v - FIRST_MS) % (END_MS - FIRST_MS))
    return out + bytes([1 if upper else 0])


def day_ms(days, minutes=0):
    return days * 86400000 + minutes * 60000


def billing_row(name, overrides=None, base="sqlite"):
    # What the embedded database gives for an hour plan: integers, texts for dates and money.
    row = {c: (TEXT, "") for c in COLUMNS}
    row.update({
        "LSID": (INT, 12), "kd_code": (TEXT, "K0001"), "cp_bmcode": (TEXT, "101"),
        "jf_ksjztime": (TEXT, "2026-12-13 14:00:00"), "jf_zhjztime": (TEXT, "2026-12-13 15:00:00"),
        "jf_mdflag": (INT, 0), "jf_mdtime": (NULL, None), "fa_name": (TEXT, "小时计费"),
        "fa_type": (INT, 0), "fa_dw": (TEXT, "小时"), "jb_jbzc": (INT, 1), "jb_jbjg": (FLOAT, 150.0),
        "jb_jzzc": (INT, 1), "jb_jzjg": (TEXT, "100.0000"), "jb_jzzcfz2": (INT, 10),
        "jb_jzzcfz1": (INT, 30), "jb_bjflag": (INT, 1), "jb_bjffz": (INT, 30), "jb_mdflag": (INT, 0),
        "jb_mdjg": (TEXT, "0"), "jb_mdzc": (INT, 0), "jb_mdjf": (INT, 0), "jb_mdjffz": (INT, 0),
        "jb_mdjg2": (NULL, None), "jb_mdzc2": (NULL, None), "jb_mdjf2": (TEXT, "false"),
        "jb_mdjffz2": (INT, 0), "cs_csjflag": (TEXT, "1"), "cs_csbzflag": (INT, 0),
        "cs_cstime": (TEXT, "1899-12-30 02:00:00"), "cs_csjffa": (TEXT, "过夜"),
    })
    if base == "odbc":
        row.update({
            "jf_ksjztime": (TIME, day_ms(46369, 14 * 60)), "jf_zhjztime": (TIME, day_ms(46369, 15 * 60)),
            "jb_jbjg": (DECIMAL, "150.0000"), "jb_jzjg": (DECIMAL, "100.0000"), "jb_mdjg": (DECIMAL, "0.0000"),
            "jf_mdflag": (INT, 0), "cs_csjflag": (INT, 1), "cs_cstime": (TIME, day_ms(0, 120)),
        })
    row.update(overrides or {})
    data = b""
    for c in COLUMNS:
        kind, v = row[c]
        data += value(kind, v, upper=(c == "LSID" and base == "odbc"))
    write("database_values", name, data)


billing_row("hour_plan_sqlite")
billing_row("hour_plan_odbc", base="odbc")
billing_row("minute_plan", {"fa_dw": (TEXT, "分钟"), "fa_type": (INT, 1), "jb_jbzc": (INT, 30)})
billing_row("buyout", {"jf_mdflag": (INT, 1), "jf_mdtime": (TEXT, "2026-12-13 18:00:00"),
                       "jb_mdflag": (TEXT, "True"), "jb_mdjg": (TEXT, "398.00"), "jb_mdzc": (INT, 4)})
billing_row("null_times", {"jf_ksjztime": (NULL, None), "jf_zhjztime": (NULL, None), "cs_cstime": (NULL, None)})
billing_row("day_counts", {"jf_ksjztime": (FLOAT, 46369.583333333336), "jf_zhjztime": (INT, 46369),
                           "cs_cstime": (FLOAT, -1.25)})
billing_row("bad_money", {"jb_jbjg": (TEXT, "abc")})
billing_row("exponent_money", {"jb_jbjg": (TEXT, "1e2")})
billing_row("huge_money", {"jb_jbjg": (TEXT, "99999999999999999999999"), "jb_jzjg": (INT, 2**62),
                           "jb_mdjg": (FLOAT, 1e300)})
billing_row("nan_values", {"jb_jbjg": (FLOAT, float("nan")), "jb_jbzc": (FLOAT, float("inf")),
                           "jf_zhjztime": (FLOAT, float("-inf"))})
billing_row("bad_integer", {"jb_jbzc": (TEXT, "1.5"), "fa_type": (DECIMAL, "2.0000")})
billing_row("bad_dates", {"jf_ksjztime": (TEXT, "0000-01-01"), "jf_zhjztime": (TEXT, "9999-12-31 23:59:59.9999999"),
                          "cs_cstime": (TEXT, "2026-02-30 10:00")})
billing_row("date_text_forms", {"jf_ksjztime": (TEXT, "2026-12-13T14:00"), "jf_zhjztime": (TEXT, " 2026-12-13 15:00:00.5 ")})
billing_row("bad_flags", {"jb_bjflag": (TEXT, "yes"), "cs_csjflag": (TIME, day_ms(1))})
billing_row("extreme_integers", {"LSID": (INT, -2**63), "jb_jbzc": (INT, 2**63 - 1), "jb_jzzc": (FLOAT, -9.3e18)})
billing_row("missing_columns", {"fa_dw": (MISSING, None), "LSID": (MISSING, None)})
billing_row("first_and_last_day", {"jf_ksjztime": (TIME, FIRST_MS), "jf_zhjztime": (TIME, END_MS - 1)})
write("database_values", "empty", b"")

# ---- tsql_dialect: mode byte (even: UTF-8, odd: UTF-16), statement ----
STATEMENTS = [
    "select top 1 * from cm_zd_jfb where jf_zt=0 order by LSID",
    "delete cm_zd_mxb where isnull(lp_flag,0)=0 and jf_faid='12'",
    "select * from dbo.sysobjects where xtype='p' and  name='sp_备份''日结'",
    "select isnull((select top 1 a from t order by a),0) as x",
    "insert into t (a) values (1) select SCOPE_IDENTITY() as id",
    "update t set a=1 where b=2 delete t where c=3",
    "select top 1 a from t  select top 2 b from u",
    "select /* top 3 */ a from t /* ) */ where isnull(b,0)=0",
    "select top 2 a from t -- top 9 isnull( delete x where\n",
    "select distinct top (3) a from t",
    "create view v as select top 5 a from t",
    "select 'unterminated",
    "select ((((select top 1 a from t",
    "select a from t)))) top 7",
    "delete [cm zd] where a=1",
    "select top 1e5 a from t",
    "select [dbo].[sysobjects], \"dbo\".sysobjects from x",
    "insert into t select top 1 a from u union all select top 2 b from v",
]
for i, s in enumerate(STATEMENTS):
    write("tsql_dialect", "utf8_%02d" % i, b"\0" + s.encode("utf-8"))
write("tsql_dialect", "utf16_lone_surrogate", b"\1" + "select top 1 ".encode("utf-16-le") + b"\x00\xd8" + "a from t".encode("utf-16-le"))
write("tsql_dialect", "utf16_statement", b"\1" + STATEMENTS[1].encode("utf-16-le"))
write("tsql_dialect", "empty", b"")
