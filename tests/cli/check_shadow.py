#!/usr/bin/env python3
"""Checks the accounts an importer wrote into a shadow file against what morvane-cli made.

  check_shadow.py SHADOW clear FILE    FILE holds name:password lines (chpasswd's own split: at the
                                       first colon); each account's hash must be the password's
  check_shadow.py SHADOW hashed FILE   FILE holds name:hash lines; each account holds that hash
  check_shadow.py SHADOW csv FILE      FILE is a CSV with name and password columns, and maybe
                                       hash, read with the csv module; each account's hash is the
                                       password's (and the one in the file, where it has one)

A hash is checked with libxcrypt's own crypt(3), through ctypes. Prints one line per failure and
exits 1 when there is any.
"""
import csv
import ctypes
import sys

libcrypt = ctypes.CDLL("libcrypt.so.1", use_errno=True)
libcrypt.crypt.restype = ctypes.c_char_p
libcrypt.crypt.argtypes = [ctypes.c_char_p, ctypes.c_char_p]


def hash_matches(password, hash_text):
    again = libcrypt.crypt(password.encode(), hash_text.encode())
    return again is not None and again.decode() == hash_text


def main():
    shadow_path, kind, path = sys.argv[1:4]
    with open(shadow_path, encoding="utf-8") as f:
        shadow = {line.split(":")[0]: line.split(":")[1] for line in f.read().splitlines()}
    # (name, password or None, hash or None) for each account
    accounts = []
    with open(path, newline="", encoding="utf-8") as f:
        if kind == "csv":
            for record in csv.DictReader(f, strict=True):
                accounts.append((record["name"], record["password"], record.get("hash")))
        else:
            for line in f.read().split("\n")[:-1]:
                if "\r" in line:
                    print(f"a CR in {line!r}: chpasswd would keep it as part of the password")
                    return 1
                name, value = line.split(":", 1)
                accounts.append((name, value, None) if kind == "clear" else (name, None, value))
    failures = []
    if not accounts:
        failures.append("no accounts in " + path)
    for name, password, expected in accounts:
        stored = shadow.get(name)
        if stored is None:
            failures.append(f"{name}: not in {shadow_path}")
            continue
        if expected is not None and stored != expected:
            failures.append(f"{name}: stored {stored!r}, not {expected!r}")
        if password is not None and not hash_matches(password, stored):
            failures.append(f"{name}: {stored!r} is not the hash of {password!r}")
    for failure in failures:
        print(failure)
    if failures:
        return 1
    print(f"{len(accounts)} accounts checked in {shadow_path}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
