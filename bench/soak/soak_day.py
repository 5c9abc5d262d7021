#!/usr/bin/env python3
"""A simulated business day of the headless service, meant to run under an accelerated clock
(see soak.sh, which starts it under faketime): the service bills a SQLite database while the
front desk (front_desk.py, another process) opens and closes bills; the service is killed with
SIGKILL at random moments and started again. Prints the figures of the day and the result of
the end checks; exits 1 when a check fails.

usage: soak_day.py <bathsrv> <work dir> <hours> <kills> <seed>
"""
import os
import random
import re
import signal
import socket
import sqlite3
import subprocess
import sys
import time
from datetime import datetime
from decimal import Decimal, ROUND_HALF_EVEN

HERE = os.path.dirname(os.path.abspath(__file__))
CLK_TCK = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")


def stamp(t):
    return datetime.fromtimestamp(t).strftime("%H:%M:%S")


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def proc_figures(pid):
    """(resident bytes, CPU seconds) of a running process, or None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        cpu = (int(fields[11]) + int(fields[12])) / CLK_TCK
        with open("/proc/%d/statm" % pid) as f:
            rss = int(f.read().split()[1]) * PAGE
        return rss, cpu
    except (OSError, IndexError, ValueError):
        return None


class Service:
    def __init__(self, binary, app_dir, runtime_dir, log_dir):
        self.binary, self.app_dir, self.runtime_dir, self.log_dir = binary, app_dir, runtime_dir, log_dir
        self.runs = []  # per start: dict(start, end, log, how, samples)

    def start(self):
        log = os.path.join(self.log_dir, "service_%02d.log" % len(self.runs))
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime_dir)
        out = open(log, "w")
        proc = subprocess.Popen([self.binary, "--app-dir", self.app_dir, "--headless"], stdout=out,
                                stderr=subprocess.STDOUT, env=env)
        out.close()
        self.runs.append({"start": time.time(), "proc": proc, "log": log, "samples": [], "how": None})

    @property
    def current(self):
        return self.runs[-1]

    def sample(self):
        figures = proc_figures(self.current["proc"].pid)
        if figures:
            self.current["samples"].append((time.time() - self.current["start"], figures[0], figures[1]))

    def stop(self, sig):
        run = self.current
        self.sample()
        run["proc"].send_signal(sig)
        run["proc"].wait(timeout=60)
        run["end"] = time.time()
        run["how"] = "SIGKILL" if sig == signal.SIGKILL else "SIGTERM"
        run["exit"] = run["proc"].returncode


def log_lines(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return [line.rstrip("\n")[20:] if re.match(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d ", line) else line.rstrip("\n")
                for line in f if line.strip()]


# Lines a healthy service writes on every start; anything else in the log is reported as a failure.
NORMAL_LINES = [
    re.compile(r"^服务开始进入客户端连接监听状态\.\.\.$"),
    re.compile(r"^\[TolvaneTaskSvr\] "),
    re.compile(r"^√连接SQL服务成功！$"),
]


def money(text):
    return Decimal(str(text)) if text is not None else Decimal(0)


def parse_time(text):
    return datetime.strptime(text[:19], "%Y-%m-%d %H:%M:%S")


def check_database(db_path):
    """The end checks on every segment of the day, the deleted ones included."""
    db = sqlite3.connect(db_path)
    db.row_factory = sqlite3.Row
    plans = {r["fa_name"]: r for r in db.execute("select * from cm_zd_jffa")}
    segments = {}
    for table in ("soak_deleted_segments", "cm_zd_jfb"):
        for r in db.execute("select * from %s" % table):
            segments[r["LSID"]] = r
    lines = {}
    for r in db.execute("select * from cm_zd_mxb where jf_faid is not null and ifnull(lp_flag,0)=0"):
        lines.setdefault(r["jf_faid"], []).append(r)
    problems = []
    all_lines = list(db.execute("select * from cm_zd_mxb"))
    for r in all_lines:
        amount = (money(r["xf_number"]) * money(r["xf_price"])).quantize(Decimal("0.01"), ROUND_HALF_EVEN)
        if abs(amount - money(r["xf_money"])) > Decimal("0.005"):
            problems.append("line %s: %s x %s is not %s" % (r["LSID"], r["xf_number"], r["xf_price"], r["xf_money"]))
    checked = charged = 0
    for lsid, seg in segments.items():
        plan = plans.get(seg["jf_faname"])
        if plan is None or seg["jf_zt"] is None:
            continue
        checked += 1
        unit = 1 if plan["fa_dw"] == "分钟" else 60
        own = sorted(lines.get(lsid, []), key=lambda r: (r["jf_kssj"], r["LSID"]))
        ks, zh = parse_time(seg["jf_ksjztime"]), parse_time(seg["jf_zhjztime"])
        codes = [r["xm_code"] for r in own]
        for code in set(codes):
            if codes.count(code) > 1:
                problems.append("segment %s: %d collecting lines of %s (a charge written twice)" % (lsid, codes.count(code), code))
        if not own:
            if zh != ks:
                problems.append("segment %s: billed to %s without any charge" % (lsid, seg["jf_zhjztime"]))
            continue
        charged += 1
        for r in own:
            minutes = Decimal((parse_time(r["jf_jssj"]) - parse_time(r["jf_kssj"])).total_seconds()) / 60
            qty = money(r["xf_number"])
            code = r["xm_code"]
            if code in (plan["fa_mdcode"], plan["fa_mdcode2"]) and code:
                length = plan["jb_mdzc"] if code == plan["fa_mdcode"] else plan["jb_mdzc2"]
                expected, expected_qty = Decimal(length * unit), Decimal(1)
            elif code == plan["fa_xmcode"] and code != plan["fa_cscode"]:
                expected, expected_qty = Decimal(plan["jb_jbzc"] * unit), Decimal(1)
            else:
                expected, expected_qty = qty * plan["jb_jzzc"] * unit, qty
            if minutes != expected or qty != expected_qty:
                problems.append("segment %s line %s (%s): %s units over %s minutes" % (lsid, r["LSID"], code, qty, minutes))
        if parse_time(own[0]["jf_kssj"]) != ks:
            problems.append("segment %s: first charge starts %s, segment %s" % (lsid, own[0]["jf_kssj"], seg["jf_ksjztime"]))
        for a, b in zip(own, own[1:]):
            if a["jf_jssj"][:19] != b["jf_kssj"][:19]:
                problems.append("segment %s: %s after %s (%s)" % (lsid, b["jf_kssj"], a["jf_jssj"],
                                "gap" if b["jf_kssj"] > a["jf_jssj"] else "overlap"))
        if parse_time(own[-1]["jf_jssj"]) != zh:
            problems.append("segment %s: billed to %s, last charge ends %s" % (lsid, seg["jf_zhjztime"], own[-1]["jf_jssj"]))
    open_segments = db.execute("select count(*) from cm_zd_jfb where jf_zt=0").fetchone()[0]
    return {"segments": len(segments), "checked": checked, "charged": charged, "open": open_segments,
            "lines": len(all_lines), "problems": problems}


def main():
    binary, work, hours, kills, seed = sys.argv[1], sys.argv[2], float(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    rng = random.Random(seed)
    app_dir = os.path.join(work, "app")
    runtime_dir = os.path.join(work, "runtime")
    for d in (app_dir, runtime_dir):
        os.makedirs(d, exist_ok=True)
    os.chmod(runtime_dir, 0o700)
    db_path = os.path.join(app_dir, "soak.db")
    with open(os.path.join(app_dir, "system.ini"), "w", newline="") as f:
        f.write("[SETTING]\r\ndriver=sqlite\r\ndatabase=soak.db\r\nudpport=%d\r\nallowedclients=127.0.0.1\r\n"
                % free_udp_port())
    subprocess.run([binary, "--app-dir", app_dir, "init-db", "--demo"], check=True, stdout=subprocess.DEVNULL)
    db = sqlite3.connect(db_path, isolation_level=None)
    # Keeps what the service deletes, so the end checks see every segment of the day.
    db.executescript("""
        create table soak_deleted_segments as select * from cm_zd_jfb where 0;
        create trigger soak_keep_segment before delete on cm_zd_jfb
        begin insert into soak_deleted_segments select * from cm_zd_jfb where LSID=old.LSID; end;
    """)
    db.close()

    day_start = time.time()
    day_end = day_start + hours * 3600
    # The kills fall in the first 60 % of the day, so the last run lasts long enough to show
    # whether memory grows.
    kill_at = sorted(day_start + rng.uniform(0.03, 0.6) * hours * 3600 for _ in range(kills))
    print("day from %s to %s (simulated), %d kills" % (stamp(day_start), stamp(day_end), kills), flush=True)

    service = Service(binary, app_dir, runtime_dir, work)
    service.start()
    desk = subprocess.Popen([sys.executable, os.path.join(HERE, "front_desk.py"), db_path, str(day_end), str(seed)],
                            stdout=subprocess.PIPE, text=True)
    next_sample = time.time()
    while time.time() < day_end:
        now = time.time()
        if kill_at and now >= kill_at[0]:
            kill_at.pop(0)
            service.stop(signal.SIGKILL)
            service.start()
        if now >= next_sample:
            service.sample()
            next_sample = now + 60
        if service.current["proc"].poll() is not None:
            print("the service ended by itself (exit %s)" % service.current["proc"].returncode, flush=True)
            service.current.update(end=time.time(), how="ended by itself", exit=service.current["proc"].returncode)
            service.start()
        time.sleep(0.01)
    desk_report = desk.communicate(timeout=600)[0].strip()
    # A few more passes with no front desk, then the ordinary stop.
    settle = time.time() + 300
    while time.time() < settle:
        time.sleep(0.01)
    service.stop(signal.SIGTERM)

    print(desk_report)
    failed = desk.returncode != 0
    if failed:
        print("FRONT DESK: ended with exit %d" % desk.returncode)
    print("\nruns of the service (simulated times):")
    for i, run in enumerate(service.runs):
        lines = log_lines(run["log"])
        strange = [l for l in lines if not any(p.search(l) for p in NORMAL_LINES)]
        failed = failed or bool(strange)
        samples = run["samples"]
        cpu = samples[-1][2] if samples else 0.0
        span_h = (run["end"] - run["start"]) / 3600
        print("  run %2d: %s to %s, ended by %s; %.2f simulated h, CPU %.2f s (%.3f s per simulated hour)"
              % (i, stamp(run["start"]), stamp(run["end"]), run["how"], span_h, cpu, cpu / span_h if span_h else 0))
        print("          log: " + " | ".join(lines[:4]) + (" | ... (%d lines)" % len(lines) if len(lines) > 4 else ""))
        for l in strange:
            print("          UNEXPECTED: " + l)
    last = service.runs[-1]["samples"]
    after_hour = [s for s in last if s[0] >= 3600]
    if after_hour:
        first_rss, end_rss = after_hour[0][1], last[-1][1]
        growth = (end_rss - first_rss) / first_rss * 100
        print("\nlast run: resident memory %.1f MiB after its first simulated hour, %.1f MiB at the end (%+.1f %%)"
              % (first_rss / 2**20, end_rss / 2**20, growth))
        if abs(growth) > 10:
            print("MEMORY: more than 10 % apart")
            failed = True
    else:
        print("\nlast run shorter than a simulated hour: no memory comparison")
    result = check_database(db_path)
    print("\ndatabase: %d segments over the day (%d under a plan, %d charged, %d open at the end), %d detail lines"
          % (result["segments"], result["checked"], result["charged"], result["open"], result["lines"]))
    for p in result["problems"][:50]:
        print("PROBLEM: " + p)
    if result["problems"]:
        print("%d problems" % len(result["problems"]))
        failed = True
    print("\nresult: " + ("FAILED" if failed else "all checks hold"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
