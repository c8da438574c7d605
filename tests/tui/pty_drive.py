#!/usr/bin/env python3
"""Runs a program on a new pseudo-terminal that is its controlling terminal and prints one JSON line: the
terminal settings ("stty -g") before and after, the exit status (negative: the signal that ended it) and
everything the program wrote, in hex.

usage: pty_drive.py [--send HEX]... [--resize COLUMNSxROWS] -- program [argument...]
Once the program has written "ready", the --send bytes are typed one write at a time, 0.2 s apart, then
the window is resized."""
import fcntl
import json
import os
import pty
import select
import struct
import subprocess
import sys
import termios
import time


def set_size(fd, columns, rows):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


def stty(slave):
    return subprocess.run(["stty", "-g"], stdin=slave, capture_output=True, text=True).stdout.strip()


def main():
    args = sys.argv[1:]
    split = args.index("--")
    options, command = args[:split], args[split + 1:]
    sends, resize = [], None
    for i in range(0, len(options), 2):
        if options[i] == "--send":
            sends.append(bytes.fromhex(options[i + 1]))
        elif options[i] == "--resize":
            resize = tuple(int(n) for n in options[i + 1].split("x"))

    master, slave = pty.openpty()
    set_size(slave, 120, 40)
    before = stty(slave)

    def take_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    child = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave, preexec_fn=take_terminal)
    output = b""
    acted = False
    deadline = time.monotonic() + 60
    status = None
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.05)
        if ready:
            output += os.read(master, 65536)
            continue
        if not acted and b"ready" in output:
            acted = True
            for chunk in sends:
                os.write(master, chunk)
                time.sleep(0.2)
            if resize:
                set_size(master, *resize)
            continue
        status = child.poll()
        if status is not None:
            break
    if status is None:
        child.kill()
        status = "timeout"
    after = stty(slave)
    print(json.dumps({"before": before, "after": after, "status": status, "output": output.hex()}))


main()
