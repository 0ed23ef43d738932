#!/usr/bin/env python3
"""Runs a program and writes its exit status to a file, for the desktop tests.

  exit_status.py STATUS_FILE PROGRAM [ARGS...]

Termination signals are passed on to the program.
"""
import os
import signal
import subprocess
import sys

status_file, program, *args = sys.argv[1:]
child = subprocess.Popen([program, *args])
for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
    signal.signal(sig, lambda number, _frame: child.send_signal(number))
code = child.wait()
# written whole under another name first: a reader waiting for the file never sees it empty
with open(status_file + ".part", "w") as out:
    out.write(str(code))
os.replace(status_file + ".part", status_file)
sys.exit(code if code >= 0 else 128 - code)
