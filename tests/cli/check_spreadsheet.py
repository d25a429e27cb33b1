#!/usr/bin/env python3
"""What LibreOffice Calc reads from the spreadsheets morvane-cli writes (--format ods, and a
hand-out list named .ods): every name, password and hash exactly as written, typed as text.

  check_spreadsheet.py MORVANE_CLI

Passwords that a spreadsheet would take for a formula (=, +, -, @ first) or a number (digits
only, leading zeros), names full of what XML escapes, and blanks (which a paragraph would fold)
are written as spreadsheets; LibreOffice, headless, converts each to CSV with every text cell
quoted, and the cells are read back with Python's csv module: a quoted cell comes back as text,
any other as a number. Each is compared with the same rows as morvane-cli wrote them in CSV.
Exits 77 when LibreOffice is missing, 1 on a difference.
"""
import csv
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile

cli = sys.argv[1]
soffice = shutil.which("soffice")
if soffice is None:
    print("SKIP: LibreOffice (soffice, Debian's libreoffice-calc-nogui) is missing")
    sys.exit(77)

libcrypt = ctypes.CDLL("libcrypt.so.1")
libcrypt.crypt.restype = ctypes.c_char_p
libcrypt.crypt.argtypes = [ctypes.c_char_p, ctypes.c_char_p]

failures = []
work = tempfile.mkdtemp()

# Names an account may have, full of what a spreadsheet or XML would take for something else.
# (A leading hyphen or a blank is refused in an account name.)
account_names = ["=bob", "+1", "ann-", "@home", "0042", "1e5", "a&b<c>d", '"q"', "J\u00f6rg",
                 "TRUE", "x\u2028y"]
# Names outside accounts may hold blanks, which a paragraph would fold into one.
blank_names = ["  two  leading", "trailing  ", "a   b", " ", "=1+1 "]
# Masks whose every password begins as a formula or is digits only.
masks = ["=NNNN", "+NNN", "-NNN", "@LLL", "0NNNN", "NNNNNN", "S?S  S", "=S?SSS"]


def run(arguments):
    done = subprocess.run([cli] + arguments, capture_output=True, text=True)
    if done.returncode != 0:
        failures.append(f"{arguments}: status {done.returncode}: {done.stderr}")
    return done


def write_lines(name, lines):
    path = os.path.join(work, name)
    with open(path, "w", encoding="utf-8") as f:
        f.write("".join(line + "\n" for line in lines))
    return path


accounts = write_lines("accounts.txt", account_names)
blanks = write_lines("blanks.txt", blank_names)
cases = []  # (spreadsheet, CSV of the same rows, whether the CSV lacks the hash column)
for i, mask in enumerate(masks):
    ods = os.path.join(work, f"rows{i}.ods")
    listed = os.path.join(work, f"rows{i}.csv")
    # The rows with their hashes as a spreadsheet, the same rows as the CSV hand-out list.
    run(["-u", accounts, "-e", "-m", mask, "-c", "NS", "-s", " &<>\"'=+", "--hash", "sha256crypt",
         "-f", "ods", "-o", ods, "--hand-out", listed])
    cases.append((ods, listed, True))
    # The hand-out list as the spreadsheet, beside chpasswd -e lines.
    handout = os.path.join(work, f"handout{i}.ods")
    lines = run(["-u", accounts, "-m", mask, "-s", "=+-@ &", "--hash", "yescrypt", "-f",
                 "chpasswd", "--hand-out", handout])
    cases.append((handout, lines.stdout, False))
# Passphrase styles: pads that a spreadsheet would take for a formula or a number, words run
# together, separators drawn from a set of formula characters and blanks.
phrase_styles = [["--pad-digits", "4", "--pad-symbols", "1", "-s", "=+"],
                 ["--separator", "", "--word-case", "random", "--pad-digits", "2"],
                 ["--separator-set", "=+@ ", "--min-word-length", "3", "--max-word-length", "5"]]
for i, style in enumerate(phrase_styles):
    ods = os.path.join(work, f"phrases{i}.ods")
    listed = os.path.join(work, f"phrases{i}.csv")
    run(["-u", accounts, "-e", "-w", "2"] + style +
        ["--hash", "sha256crypt", "-f", "ods", "-o", ods, "--hand-out", listed])
    cases.append((ods, listed, True))
blank_ods = os.path.join(work, "blanks.ods")
run(["-u", blanks, "-m", " N  N ", "-f", "ods", "-o", blank_ods])

# One LibreOffice run for every file: CSV, comma, double quotes, UTF-8, every text cell quoted.
spreadsheets = [c[0] for c in cases] + [blank_ods]
out = os.path.join(work, "out")
done = subprocess.run(
    [soffice, f"-env:UserInstallation=file://{work}/profile", "--headless", "--convert-to",
     "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,true,true", "--outdir", out] + spreadsheets,
    capture_output=True, text=True, timeout=600)
if done.returncode != 0:
    failures.append(f"LibreOffice failed: {done.stdout} {done.stderr}")


def cells_read(spreadsheet):
    """The rows LibreOffice read: a text cell as str, a number as float."""
    path = os.path.join(out, os.path.basename(spreadsheet)[:-4] + ".csv")
    try:
        with open(path, newline="", encoding="utf-8") as f:
            return list(csv.reader(f, quoting=csv.QUOTE_NONNUMERIC, strict=True))
    except (OSError, ValueError, csv.Error) as error:
        failures.append(f"{spreadsheet}: not read back: {error}")
        return []


def expect(spreadsheet, row, want):
    if row != want:
        failures.append(f"{spreadsheet}: LibreOffice read {row!r}, not {want!r}")


def hash_matches(password, hash_text):
    again = libcrypt.crypt(password.encode(), hash_text.encode())
    return again is not None and again.decode() == hash_text


checked = 0
for spreadsheet, written, with_hash in cases:
    rows = cells_read(spreadsheet)
    if with_hash:
        with open(written, newline="", encoding="utf-8") as f:
            records = list(csv.reader(f, strict=True))
        expect(spreadsheet, rows[:1], [["number", "name", "password", "hash"]])
        for k, (row, record) in enumerate(zip(rows[1:], records[1:]), start=1):
            # The number is a number; name and password as the CSV has them; the hash is theirs.
            expect(spreadsheet, row[:3], [float(k), record[1], record[2]])
            if len(row) != 4 or not isinstance(row[3], str) or not hash_matches(row[2], row[3]):
                failures.append(f"{spreadsheet}: {row!r}: not a password and its hash")
        count = len(records) - 1
    else:
        expect(spreadsheet, rows[:1], [["name", "password"]])
        pairs = [line.split(":", 1) for line in written.split("\n")[:-1]]
        for row, (name, hashed) in zip(rows[1:], pairs):
            if len(row) != 2 or row[0] != name or not isinstance(row[1], str) or \
                    not hash_matches(row[1], hashed):
                failures.append(f"{spreadsheet}: {row!r} is not {name}'s password")
        count = len(pairs)
    if len(rows) != count + 1 or count != len(account_names):
        failures.append(f"{spreadsheet}: {len(rows)} rows read, {count} accounts written")
    checked += len(rows)

rows = cells_read(blank_ods)
expect(blank_ods, [row[0] for row in rows], ["name"] + blank_names)
for row in rows[1:]:
    if len(row) != 2 or not isinstance(row[1], str) or len(row[1]) != 6 or row[1][0] != " " or \
            row[1][2:4] != "  ":
        failures.append(f"{blank_ods}: {row!r}: the blanks of the mask are not kept")
checked += len(rows)

for failure in failures:
    print(failure)
shutil.rmtree(work, ignore_errors=True)
if failures:
    sys.exit(1)
print(f"LibreOffice read {checked} rows of {len(spreadsheets)} spreadsheets as written")
