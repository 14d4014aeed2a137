#!/usr/bin/env python3
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
"""Writes the seed corpus of the fuzz targets into tests/fuzz/corpus/<target>/.

The files are committed; run this again only to change them. Byte layouts are described at the
top of each target's source file."""
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def word(value):
    return struct.pack(">I", value & 0xFFFFFFFF)


def string(data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    return word(len(data)) + data + b"\0" * ((4 - len(data) % 4) % 4)


def set_request(user, password, version=1, present=1):
    body = string(user) + string(password) if present else b""
    return word(version) + word(present) + body


def query_reply(enabled, user, version=1, present=1):
    body = word(enabled) + string(user) if present else b""
    return word(version) + word(present) + body


def requirements(flag, version=1, present=1):
    return word(version) + word(present) + (word(flag) if present else b"")


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def lead(mode=0, function=0, nth=1, stale=False):
    """The set target's first argument byte: which fault to arm, and stale Winlogon values."""
    return bytes([mode | (function << 2) | ((nth - 1) << 5) | (0x80 if stale else 0)])


def set_command():
    t = "fuzz_set_command"
    for password in ["", "p", "pwd", "pass", "passw", "password", "p4ssw0rd-p4ssw0r"]:
        write(t, f"abc-password-{len(password)}", lead() + set_request("abc", password))
    write(t, "empty", b"")
    write(t, "one-byte", b"\0")
    write(t, "version-0", lead() + set_request("abc", "password", version=0))
    write(t, "version-2", lead() + set_request("abc", "password", version=2))
    write(t, "body-absent", lead() + set_request("abc", "password", present=0))
    write(t, "body-flag-2", lead() + word(1) + word(2) + string("abc") + string("password"))
    write(t, "user-256", lead() + set_request("u" * 256, "password"))
    write(t, "user-257", lead() + set_request("u" * 257, "password"))
    write(t, "password-256", lead() + set_request("abc", "p" * 256))
    write(t, "password-257", lead() + set_request("abc", "p" * 257))
    write(t, "truncated-in-password", (lead() + set_request("abc", "password"))[:-3])
    write(t, "truncated-in-padding", (lead() + set_request("abc", "pas"))[:-1])
    write(t, "user-backslash", lead() + set_request("CORP\\alice", "password"))
    write(t, "user-at", lead() + set_request("alice@corp.example", "password"))
    write(t, "user-backslash-and-at", lead() + set_request("CORP\\alice@corp.example", "password"))
    write(t, "user-leading-backslash", lead() + set_request("\\alice", "password"))
    write(t, "user-trailing-at", lead() + set_request("alice@", "password"))
    write(t, "user-utf8", lead() + set_request("j\u00fcrgen\U0001F600", "password"))
    write(t, "user-invalid-utf8", lead() + set_request(b"ab\xff", "password"))
    write(t, "password-invalid-utf8", lead() + set_request("abc", b"passw\xc0\xafrd"))
    write(t, "password-embedded-nul", lead() + set_request("abc", b"pass\0word-and-more"))
    write(t, "trailing-bytes", lead() + set_request("abc", "password") + b"\x01\x02\x03")
    write(t, "lead-stale-values", lead(stale=True) + set_request("abc", "password"))
    # Faults: host functions 0 xdr_enum .. 5 Unicode_GetAllocBytes, 6 RpcChannel_SetRetVals;
    # Win32 functions 0 RegOpenKeyExW .. 5 LsaStorePrivateData, 6 LsaClose.
    write(t, "fault-host-password-conversion", lead(1, 5, 2) + set_request("abc", "password"))
    write(t, "fault-host-retvals", lead(1, 6, 1) + set_request("abc", "password", version=2))
    write(t, "fault-host-getbytes-3", lead(1, 4, 3) + set_request("abc", "password"))
    write(t, "fault-win32-open-key", lead(2, 0, 1) + set_request("abc", "password"))
    write(t, "fault-win32-set-value-3", lead(2, 1, 3) + set_request("abc", "password"))
    write(t, "fault-win32-delete-value-2", lead(2, 2, 2, stale=True) + set_request("abc", "password"))
    write(t, "fault-win32-close-key", lead(2, 3, 1) + set_request("abc", "password"))
    write(t, "fault-win32-store-secret", lead(2, 5, 1) + set_request("abc", "password"))
    write(t, "fault-win32-close-policy", lead(2, 6, 1) + set_request("abc", "password"))


def messages():
    t = "fuzz_messages"
    req, setr, query = b"\0", b"\1", b"\2"
    write(t, "requirements-true", req + requirements(1))
    write(t, "requirements-false", req + requirements(0))
    write(t, "requirements-flag-2", req + requirements(2))
    write(t, "requirements-body-absent", req + requirements(1, present=0))
    write(t, "requirements-version-0", req + requirements(1, version=0))
    write(t, "requirements-version-2", req + requirements(1, version=2))
    write(t, "requirements-truncated", req + requirements(1)[:-1])
    for password in ["", "p", "pwd", "pass", "password"]:
        write(t, f"set-abc-password-{len(password)}", setr + set_request("abc", password))
    write(t, "set-body-absent", setr + set_request("abc", "", present=0))
    write(t, "set-user-256", setr + set_request("u" * 256, "password"))
    write(t, "set-user-257", setr + set_request("u" * 257, "password"))
    write(t, "set-truncated-in-password", (setr + set_request("abc", "password"))[:-2])
    write(t, "set-padding-not-zero", setr + word(1) + word(1) + word(3) + b"abcX" + string("password"))
    write(t, "set-embedded-nul", setr + set_request(b"a\0c", b"pass\0word"))
    write(t, "set-user-backslash", setr + set_request("CORP\\alice", "password"))
    write(t, "set-user-at", setr + set_request("alice@corp.example", "password"))
    write(t, "query-abc-on", query + bytes.fromhex("00000001 00000001 00000001 00000003 61626300"))
    write(t, "query-off-no-user", query + query_reply(0, ""))
    write(t, "query-enabled-2", query + query_reply(2, "abc"))
    write(t, "query-body-absent", query + query_reply(1, "abc", present=0))
    write(t, "query-version-2", query + query_reply(1, "abc", version=2))
    write(t, "query-user-256", query + query_reply(1, "u" * 256))
    write(t, "query-user-257", query + query_reply(1, "u" * 257))
    write(t, "query-truncated-in-name", (query + query_reply(1, "abcdef"))[:-3])
    write(t, "selector-only", query)


def program(*steps):
    """The step bytes of fuzz_xdr_decoder, preceded by their count."""
    out = bytes([len(steps)])
    for step in steps:
        out += step
    return out


ENUM, BOOL = b"\0", b"\1"


def text(bound, caller=False):
    return bytes([2 | (4 if caller else 0)]) + struct.pack(">H", bound)


def node(bound):
    return bytes([3 | (bound << 2)])


def xdr_decoder():
    t = "fuzz_xdr_decoder"
    write(t, "empty", b"")
    write(t, "no-steps", b"\0" + word(1))
    write(t, "requirements", program(ENUM, BOOL, BOOL) + requirements(1))
    write(t, "query-abc-on", program(ENUM, BOOL, BOOL, text(256))
          + bytes.fromhex("00000001 00000001 00000001 00000003 61626300"))
    write(t, "set-abc-password", program(ENUM, BOOL, text(256), text(256)) + set_request("abc", "password"))
    write(t, "string-caller-block", program(text(8, caller=True)) + string("abcdefgh"))
    write(t, "string-over-bound", program(text(2)) + string("abc"))
    write(t, "string-bound-0", program(text(0), text(0)) + string("") + string("a"))
    write(t, "string-unbounded-huge-count", program(text(0xFFFF)) + word(0xFFFFFFFF) + b"abcd")
    write(t, "string-missing-padding", program(text(16)) + word(5) + b"abcde\0")
    write(t, "string-embedded-nul", program(text(16, caller=True)) + string(b"ab\0cd"))
    write(t, "enum-short", program(ENUM, ENUM) + word(0x80000000) + b"\1\2")
    chain = (word(1) + string("ab") + string("") + word(1)
             + word(0) + string("") + string("x") + word(0))
    write(t, "node-chain-of-2", program(node(8)) + word(1) + chain)
    write(t, "node-absent", program(node(8), ENUM) + word(0) + word(7))
    write(t, "node-truncated", program(node(8)) + word(1) + chain[:-6])
    write(t, "node-over-bound", program(node(1)) + word(1) + chain)
    write(t, "mixed-after-failure", program(text(1), ENUM, BOOL, node(4)) + string("abc") + word(2)
          + word(1) + chain)


if __name__ == "__main__":
    shutil.rmtree(os.path.join(HERE, "corpus"), ignore_errors=True)
    set_command()
    messages()
    xdr_decoder()
