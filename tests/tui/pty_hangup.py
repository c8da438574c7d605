#!/usr/bin/env python3
"""Starts a program on a new pseudo-terminal that is not its controlling terminal (so that no hang-up
signal reaches it), waits until it has entered the alternate screen, closes the master side and prints one
JSON line: the exit status (negative: the signal that ended it), the seconds it took to end after the
close, and whether it ever entered the alternate screen. With --runs N it does this N times and prints one
line per run.

usage: pty_hangup.py [--runs N] -- program [argument...]"""
import json
import os
import pty
import select
import subprocess
import sys
import time


def run_once(command):
    master, slave = pty.openpty()
    child = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave, start_new_session=True)
    os.close(slave)
    output = b""
    entered = False
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and child.poll() is None:
        ready, _, _ = select.select([master], [], [], 0.05)
        if ready:
            try:
                output += os.read(master, 65536)
            except OSError:
                break
            if b"\x1b[?1049h" in output:
                entered = True
                break
    closed = time.monotonic()
    os.close(master)
    try:
        status = child.wait(timeout=10)
    except subprocess.TimeoutExpired:
        child.kill()
        status = child.wait()
    return {"status": status, "seconds": time.monotonic() - closed, "entered": entered}


def main():
    args = sys.argv[1:]
    split = args.index("--")
    options, command = args[:split], args[split + 1:]
    runs = int(options[options.index("--runs") + 1]) if "--runs" in options else 1
    for _ in range(runs):
        print(json.dumps(run_once(command)), flush=True)


main()
