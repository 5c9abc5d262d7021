#!/usr/bin/env python3
"""Front desk of a busy day: opens bills with a first segment on every kind of plan, adds
front-desk lines and closes bills, against the shared SQLite database, at the pace of the
(accelerated) clock it runs under. Runs until the clock reaches the closing time given.

usage: front_desk.py <database> <closing time, seconds since the epoch> <seed>
"""
import math
import random
import sqlite3
import sys
import time
from datetime import datetime

PLANS = [
    # name, weight, shortest stay, longest stay (minutes)
    ("包房计时", 30, 50, 300),     # hour plan, half and whole advance parts
    ("棋牌计时", 20, 40, 240),     # minute plan
    ("足浴买断", 25, 90, 420),     # buyout, then the follow-up plan
    ("客房钟点", 15, 120, 600),    # day plan switching to overnight at 23:00
    ("客房过夜", 10, 300, 900),    # overnight plan
]
DRINKS = [("YL01", "矿泉水", "8.00"), ("YL02", "茶水", "28.00"), ("YL03", "果盘", "58.00")]


def stamp(t):
    return datetime.fromtimestamp(int(t)).strftime("%Y-%m-%d %H:%M:%S")


def arrivals_per_minute(t):
    """Guests per minute by hour of the day: quiet at noon, busiest in the evening."""
    h = datetime.fromtimestamp(t).hour + datetime.fromtimestamp(t).minute / 60.0
    if h < 6:
        h += 24
    return max(0.05, 0.12 + 0.45 * math.exp(-((h - 20.0) / 3.2) ** 2))


def write(db, statements):
    """Runs the statements as one transaction, waiting while the service holds the database.
    SQLite's own wait sleeps by a clock that faketime speeds up, so it would give up far too
    soon; this one counts attempts instead."""
    for attempt in range(100000):
        try:
            db.execute("begin immediate")
            break
        except sqlite3.OperationalError as e:
            if "locked" not in str(e) and "busy" not in str(e):
                raise
            time.sleep(0.005)
    else:
        raise RuntimeError("the database stayed locked")
    try:
        for sql, args in statements:
            db.execute(sql, args)
        db.execute("commit")
    except BaseException:
        db.execute("rollback")
        raise


def run(db_path, closing, seed):
    rng = random.Random(seed)
    db = sqlite3.connect(db_path, timeout=60, isolation_level=None)
    open_bills = {}  # code -> planned end
    opened = closed = lines = 0
    peak = 0
    number = 0
    last = time.time()
    while True:
        now = time.time()
        if now >= closing:
            break
        minutes = (now - last) / 60.0
        last = now
        # Arrivals of the elapsed time, drawn one by one so the pace does not depend on the loop.
        expected = arrivals_per_minute(now) * minutes
        count = int(expected) + (1 if rng.random() < expected - int(expected) else 0)
        for _ in range(count):
            number += 1
            code = "KD%s%04d" % (datetime.fromtimestamp(now).strftime("%Y%m%d"), number)
            name, _, shortest, longest = rng.choices(PLANS, weights=[p[1] for p in PLANS])[0]
            start = stamp(now)
            rooms = 2 if rng.random() < 0.1 else 1
            statements = [("insert into cm_zd_kdb (kd_code,kd_status) values (?,0)", (code,))]
            for r in range(rooms):
                plan = name if r == 0 else rng.choice(PLANS)[0]
                statements.append(("insert into cm_zd_jfb (kd_code,jf_faname,cp_bmcode,jf_ksjztime,jf_zhjztime) "
                                   "values (?,?,?,?,?)", (code, plan, "房%03d" % rng.randrange(1, 200), start, start)))
            write(db, statements)
            open_bills[code] = now + 60 * rng.uniform(shortest, longest)
            opened += 1
        # Drinks and fruit for a few of the open bills.
        for code in list(open_bills):
            if rng.random() < 0.01 * minutes:  # about one order in 100 minutes
                item, label, price = rng.choice(DRINKS)
                qty = rng.choice([1, 1, 2, 3])
                write(db, [("insert into cm_zd_mxb (kd_code,xm_code,xm_name,xf_number,xf_price,xf_money,ld_time,"
                            "ld_men,xf_mem,lp_flag) values (?,?,?,?,?,?,?,?,?,0)",
                            (code, item, label, "%.2f" % qty, price, "%.2f" % (qty * float(price)), stamp(now),
                             "前台", "前台录入"))])
                lines += 1
        # Guests leaving: the bill is settled at the desk.
        for code, leave in list(open_bills.items()):
            if leave <= now:
                write(db, [("update cm_zd_kdb set kd_status=1 where kd_code=?", (code,))])
                del open_bills[code]
                closed += 1
        peak = max(peak, len(open_bills))
        time.sleep(0.002)
    print("front desk: %d bills opened, %d closed, %d still open, peak %d open at once, %d front-desk lines"
          % (opened, closed, len(open_bills), peak, lines), flush=True)


if __name__ == "__main__":
    run(sys.argv[1], float(sys.argv[2]), int(sys.argv[3]))
