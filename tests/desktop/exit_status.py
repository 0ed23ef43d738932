#!/usr/bin/env python3
"""Runs a program and writes its exit status to a file, for the desktop tests.

  exit_status.py STATUS_FILE PROGRAM [ARGS...]

Termination signals are passed on to the program.
"""
import signal
import subprocess
import sys

status_file, program, *args = sys.argv[1:]
child = subprocess.Popen([program, *args])
for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
    signal.signal(sig, lambda number, _frame: child.send_signal(number))
code = child.wait()
with open(status_file, "w") as out:
    out.write(str(code))
sys.exit(code if code >= 0 else 128 - code)
