#!/usr/bin/python3
"""Make a PDB written by GNU ld (--pdb) independent of where and when it was built.

usage: pdb-normalise.py PDB [--map OLD=NEW ...] [--signature N]

Rewrites PDB in place:
  * every path that begins with an OLD prefix (longest OLD first; OLD matches
    whole path components) begins with NEW instead: module and object names in
    the DBI module list, file names in the DBI file info, and the strings of the
    "* Linker *" module's S_OBJNAME/S_ENVBLOCK (inside a "cmd" entry, OLD is
    replaced wherever it starts a word or option argument);
  * the PDB Info Signature (the link time) becomes N, default
    $SOURCE_DATE_EPOCH or 0;
  * an absent DBI EC name table is replaced by an empty one, because readers
    resolve each module's name indices through it.
Age and GUID are kept: the DLL's CodeView record names the PDB by them.
Strings change length, so the MSF container is laid out afresh, deterministically.
Anything not understood, or an OLD left where nothing is rewritten, is an error
and the file is left untouched.
"""
import argparse, os, re, struct, sys, tempfile

MAGIC = b"Microsoft C/C++ MSF 7.00\r\n\x1aDS\0\0\0"
NIL = 0xFFFFFFFF
S_OBJNAME, S_ENVBLOCK = 0x1101, 0x113D
# Records holding offsets into their own stream; moving them would break those.
SCOPED = {0x1102, 0x1103, 0x110F, 0x1110, 0x1132, 0x1146, 0x1147, 0x114D}
EMPTY_EC_NAMES = struct.pack("<IIIsIII", 0xEFFEEFFE, 1, 1, b"\0", 1, 0, 0)


class Fail(Exception):
    pass


def check(cond, msg):
    if not cond:
        raise Fail(msg)


def cstr(buf, off):
    end = buf.find(b"\0", off)
    check(end >= 0, "unterminated string")
    return buf[off:end], end + 1


def pad4(b):
    return b + b"\0" * (-len(b) % 4)


def map_path(s, maps):
    for old, new, _ in maps:
        if s == old or s.startswith(old if old.endswith(b"/") else old + b"/"):
            return new + s[len(old):]
    return s


def map_text(s, maps):
    if not maps:
        return s
    alts = b"|".join(b"(" + re.escape(o) + b")" + (b"" if o.endswith(b"/") else
                     rb"(?=$|[/\s\"',;:=)])") for o, _, _ in maps)
    pat = rb"(?:(?<![^\s\"'=,;:(])|(?<=\s-[A-Za-z])|(?<=^-[A-Za-z]))(?:" + alts + b")"
    return re.sub(pat, lambda m: maps[m.lastindex - 1][1], s)


def read_msf(data):
    check(data[:32] == MAGIC, "not an MSF 7.00 file")
    bs, fpm, nblocks, dirsize, unknown, bmaddr = struct.unpack_from("<6I", data, 32)
    check(bs in (512, 1024, 2048, 4096) and fpm in (1, 2), "bad superblock")
    check(len(data) >= nblocks * bs and bmaddr < nblocks, "truncated MSF")

    def blocks(idx):
        check(all(b < nblocks for b in idx), "block index out of range")
        return b"".join(data[b * bs:(b + 1) * bs] for b in idx)

    ndir = -(-dirsize // bs)
    check(ndir * 4 <= bs, "stream directory too large")
    d = blocks(struct.unpack_from("<%dI" % ndir, data, bmaddr * bs))[:dirsize]
    n, = struct.unpack_from("<I", d)
    sizes = struct.unpack_from("<%dI" % n, d, 4)
    off, streams = 4 + 4 * n, []
    for size in sizes:
        k = 0 if size == NIL else -(-size // bs)
        check(off + 4 * k <= len(d), "stream directory truncated")
        streams.append(None if size == NIL else
                       blocks(struct.unpack_from("<%dI" % k, d, off))[:size])
        off += 4 * k
    return {"bs": bs, "fpm": fpm, "unknown": unknown, "streams": streams}


def write_msf(msf):
    bs, streams = msf["bs"], msf["streams"]
    out, nxt = {}, [3]

    def place(payload):
        idx = []
        for i in range(0, len(payload), bs):
            while nxt[0] % bs in (1, 2):  # free page map blocks of each interval
                nxt[0] += 1
            out[nxt[0]] = payload[i:i + bs]
            idx.append(nxt[0])
            nxt[0] += 1
        return idx

    layout = [place(s) if s is not None else [] for s in streams]
    d = struct.pack("<I", len(streams)) + b"".join(
        struct.pack("<I", NIL if s is None else len(s)) for s in streams)
    d += b"".join(struct.pack("<%dI" % len(ix), *ix) for ix in layout)
    dir_blocks = place(d)
    check(len(dir_blocks) * 4 <= bs, "stream directory too large")
    bmaddr = place(struct.pack("<%dI" % len(dir_blocks), *dir_blocks))[0]
    nblocks = nxt[0]
    intervals = -(-nblocks // bs)
    bits = bytearray(b"\xff" * (intervals * bs))
    for b in range(nblocks):  # set bit = free block
        bits[b >> 3] &= ~(1 << (b & 7))
    for k in range(intervals):
        for fpm in (1, 2):
            if k * bs + fpm < nblocks:
                out[k * bs + fpm] = bits[k * bs:(k + 1) * bs]
    out[0] = MAGIC + struct.pack("<6I", bs, msf["fpm"], nblocks, len(d), msf["unknown"], bmaddr)
    return b"".join(out.get(b, b"").ljust(bs, b"\0") for b in range(nblocks))


def rewrite_linker_symbols(stream, symsize, maps):
    check(stream[:4] == b"\4\0\0\0" and 4 <= symsize <= len(stream),
          "linker module: unknown symbol stream format")
    out, off, kinds = bytearray(stream[:4]), 4, set()
    while off < symsize:
        reclen, kind = struct.unpack_from("<HH", stream, off)
        end = off + 2 + reclen
        check(reclen >= 2 and end <= symsize, "linker module: bad symbol record")
        body, kinds = stream[off + 4:end], kinds | {kind}
        if kind == S_OBJNAME:
            name, _ = cstr(body, 4)
            body = body[:4] + map_path(name, maps) + b"\0"
        elif kind == S_ENVBLOCK:
            strs, p = [], 1
            while p < len(body):
                s, p = cstr(body, p)
                strs.append(s)
            while strs and strs[-1] == b"":  # alignment padding
                strs.pop()
            strs = [map_text(v, maps) if i % 2 and strs[i - 1] == b"cmd" else
                    map_path(v, maps) if i % 2 else v for i, v in enumerate(strs)]
            body = body[:1] + b"".join(s + b"\0" for s in strs)
        body = pad4(body)  # records start 4-aligned: header is 4 bytes
        out += struct.pack("<HH", len(body) + 2, kind) + body
        off = end
    check(not kinds & SCOPED or out == stream[:symsize],
          "linker module: scoped symbols would move")
    return bytes(out) + stream[symsize:], len(out)


def rewrite_file_info(sub, maps):
    nmod = struct.unpack_from("<H", sub)[0] if sub else 0
    nfiles = sum(struct.unpack_from("<%dH" % nmod, sub, 4 + 2 * nmod))
    if not nfiles:
        return sub
    base = 4 + 4 * nmod
    names, new_off, seen, buf = sub[base + 4 * nfiles:], [], {}, b""
    for o in struct.unpack_from("<%dI" % nfiles, sub, base):
        s = map_path(cstr(names, o)[0], maps)
        if s not in seen:
            seen[s], buf = len(buf), buf + s + b"\0"
        new_off.append(seen[s])
    return sub[:base] + struct.pack("<%dI" % nfiles, *new_off) + pad4(buf)


def rewrite_dbi(streams, maps):
    dbi = streams[3]
    check(dbi is not None and len(dbi) >= 64, "no DBI stream")
    sig, ver = struct.unpack_from("<iI", dbi)
    check(sig == -1 and ver == 19990903, "unsupported DBI version")
    sizes = list(struct.unpack_from("<8i", dbi, 24))  # 5: type server index
    order = [0, 1, 2, 3, 4, 7, 6]  # substreams lie in this order
    check(min(sizes) >= 0 and 64 + sum(sizes[i] for i in order) == len(dbi),
          "DBI substream sizes do not add up")
    subs, off = {}, 64
    for i in order:
        subs[i], off = dbi[off:off + sizes[i]], off + sizes[i]
    mods, mi, off = [], subs[0], 0
    while off < len(mi):
        check(off + 64 <= len(mi), "truncated module record")
        fixed = bytearray(mi[off:off + 64])
        name, p = cstr(mi, off + 64)
        obj, p = cstr(mi, p)
        stream, = struct.unpack_from("<H", fixed, 34)
        if name == b"* Linker *" and stream != 0xFFFF:
            check(stream < len(streams) and streams[stream] is not None,
                  "linker module stream missing")
            symsize, = struct.unpack_from("<I", fixed, 36)
            streams[stream], symsize = rewrite_linker_symbols(streams[stream],
                                                              symsize, maps)
            struct.pack_into("<I", fixed, 36, symsize)
        mods.append(pad4(bytes(fixed) + map_path(name, maps) + b"\0" +
                         map_path(obj, maps) + b"\0"))
        off = p + (-p % 4)
    subs[0], subs[3] = b"".join(mods), rewrite_file_info(subs[3], maps)
    subs[7] = subs[7] or EMPTY_EC_NAMES
    hdr = bytearray(dbi[:64])
    for i in order:
        struct.pack_into("<i", hdr, 24 + 4 * i, len(subs[i]))
    streams[3] = bytes(hdr) + b"".join(subs[i] for i in order)


def main(argv):
    ap = argparse.ArgumentParser(description="Normalise a GNU ld PDB in place.")
    ap.add_argument("pdb")
    ap.add_argument("--map", action="append", default=[], metavar="OLD=NEW")
    ap.add_argument("--signature", type=int,
                    default=int(os.environ.get("SOURCE_DATE_EPOCH") or 0))
    args = ap.parse_args(argv)
    check(0 <= args.signature < 2 ** 32, "signature out of range")
    for m in args.map:
        check("=" in m and not m.startswith("="), "bad --map %r, want OLD=NEW" % m)
    maps = sorted(((os.fsencode(m.partition("=")[0]), os.fsencode(m.partition("=")[2]), m)
                   for m in args.map), key=lambda m: (-len(m[0]), m[0]))
    with open(args.pdb, "rb") as f:
        msf = read_msf(f.read())
    streams = msf["streams"]
    info = streams[1] if len(streams) > 3 else None
    check(info and len(info) >= 28 and info[:4] == struct.pack("<I", 20000404),
          "no PDB Info stream of version 7.0")
    ident = streams[1][8:28]
    rewrite_dbi(streams, maps)
    streams[1] = streams[1][:4] + struct.pack("<I", args.signature) + streams[1][8:]
    data = write_msf(msf)
    again = read_msf(data)["streams"]
    check(again == streams and again[1][8:28] == ident, "self-check failed")
    for old, new, m in maps:  # an OLD left over sits where it is not rewritten
        for i, st in enumerate(again):
            check(st is None or old not in st or any(old in n for _, n, _ in maps),
                  "stream %d still holds %r after --map %s" % (i, old, m))
    fd, tmp = tempfile.mkstemp(dir=os.path.dirname(os.path.abspath(args.pdb)),
                               prefix=".pdb-normalise.")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.chmod(tmp, os.stat(args.pdb).st_mode & 0o7777)
        os.replace(tmp, args.pdb)
    except BaseException:
        os.unlink(tmp)
        raise


if __name__ == "__main__":
    try:
        main(sys.argv[1:])
    except (Fail, struct.error, OSError, IndexError, ValueError) as e:
        sys.exit("pdb-normalise: %s: error: %s" % (" ".join(sys.argv[1:2]), e))
