#!/usr/bin/env python3
"""Reads a CSV file as a spreadsheet program would, with Python's csv module,
and prints each row as one line: its cells in hexadecimal, separated by spaces
(an empty cell as "-"), so that any byte of a cell can be compared."""
import csv
import sys

with open(sys.argv[1], newline="", encoding="utf-8", errors="surrogateescape") as file:
    for row in csv.reader(file, strict=True):
        cells = [cell.encode("utf-8", "surrogateescape").hex() or "-" for cell in row]
        print(" ".join(cells))
