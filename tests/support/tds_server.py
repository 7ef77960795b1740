#!/usr/bin/python3
"""A small TDS 7.4 server that stands in for SQL Server in the tests: SQL Server itself cannot run
on this machine. It answers what the FreeTDS ODBC driver sends through Qt's QODBC and runs the
statements on an SQLite file made from db/sqlite/schema.sql.

Start it (the tests do, through tests/support/TdsServer.h):

    /usr/bin/python3 tests/support/tds_server.py --db FILE [--port 0] [--control-port 0]
        [--user quimbelo] [--password segredo1] [--database db_Taruvi] [--log FILE]
        [--schema db/sqlite/schema.sql] [--shuffle-ties] [--stall]
        [--tls-dir DIR] [--encryption auto] [--certificate server] [--wire FILE]

Once it listens it prints one line on stdout: "LISTENING <tds port> <control port>".
--schema creates FILE from the schema when FILE does not exist yet.

Knobs, as command-line options or as lines sent to the control port (each answered "ok"):
    drop            close every client connection now
    leave           close every client connection and stop listening (connections are refused)
    return          listen again on the same port
    refuse SECONDS  leave, and return by itself after that many seconds
    stall on|off    accept connections and read requests but never answer them
    shuffle on|off  order rows that are tied on the ORDER BY keys differently at every statement
    encryption auto|off|on|required|not-supported
                    what PRELOGIN answers about encryption (see below)
    certificate server|foreign|wrong-name
                    the certificate later TLS handshakes present
    ping            answers "ok" (the control port is up)
    count           answers "ok <number of open client connections>"

Every statement received is appended to the --log file as one JSON object per line, with its bound
values (test data only; the SQL login's password is never logged):
    {"conn": 3, "kind": "batch"|"rpc"|"tm", "proc": "sp_prepexec", "sql": "...", "params": [...]}

TLS as SQL Server speaks it in TDS 7.x: PRELOGIN settles encryption; the TLS handshake then travels
inside PRELOGIN packets (type 0x12) in both directions; after it, either only the LOGIN7 packet goes
inside TLS (the answer was "off") or the whole session does ("on" or "required"). --encryption sets
the answer: "auto" is SQL Server's own default without forced encryption (it mirrors the client:
"on" for a client asking "on", "off" for "off", none for a client without TLS); "off", "on" and
"required" are given whatever the client asked ("off" to a client asking "on" is what a device in
the middle would do to keep the session readable); "not-supported" is a server without a
certificate, as is one started without --tls-dir. The certificates are made at start in --tls-dir
(kept when already there; test-only keys, never committed):
    ca.pem          the test authority, to be trusted by the client
    other-ca.pem    an authority nobody trusts
    server.pem      for 127.0.0.1 and localhost, from ca.pem (presented by default)
    wrong-name.pem  for another host name (outro.invalid), from ca.pem
    foreign.pem     for 127.0.0.1 and localhost, from other-ca.pem
"SELECT CAST(CONNECTIONPROPERTY('encrypt_option') AS ...)" and "SELECT encrypt_option FROM
sys.dm_exec_connections WHERE session_id = @@SPID" answer honestly: "TRUE" only when the whole
session is inside TLS.

--wire FILE receives every byte read from or written to the clients' sockets, as they cross (so
before decryption), for a test to search for secrets.

What it does the way SQL Server does it:
  - LOGIN7 checks login, password (obfuscated on the wire) and database; a wrong one gets error 18456
    "Login failed for user '...'." and the connection is closed.
  - Result columns carry SQL Server types: INTEGER as int, VARCHAR(n) and CHAR(n) as varchar/char
    in a Latin-1 (code page 1252) collation, CHAR filled up with blanks, DATETIME as datetime2(3).
  - varchar parameters arrive in code page 1252 and are decoded from it.
  - DONE tokens carry the row counts; errors carry SQL Server's numbers, states and classes.
  - Text that SQL Server would refuse is refused: LIMIT, PRAGMA, the || operator; double-quoted
    names are identifiers (QUOTED_IDENTIFIER ON), never string literals.

What it cannot show about a real SQL Server: TLS versions and cipher choices beyond TLS 1.2 with
an ECDSA key, and TDS 8's TLS before PRELOGIN; locking (SQLite takes one write lock for the whole
file: no row locks, no blocking readers, no deadlock victims) and isolation levels; collation beyond what the schema's SQLite columns declare
(trailing blanks are significant here, accents are never ignored); implicit conversions (a varchar
written into a date column is not checked); query plans, costs and statement timeouts; MARS and
"connection busy" states; server cursors beyond a plain read; any login but the one it is given.

The translation to SQLite is small and explicit (see translate()): OFFSET n ROWS FETCH NEXT m ROWS ONLY
becomes LIMIT m OFFSET n, TOP n becomes LIMIT n, @P1 stays a named parameter, GETDATE(),
SYSDATETIME(), SCOPE_IDENTITY(), @@IDENTITY, @@TRANCOUNT and @@SPID are given SQLite equivalents.
"""

import argparse
import codecs
import ctypes
import ctypes.util
import datetime
import decimal
import json
import os
import re
import socket
import sqlite3
import ssl
import struct
import sys
import threading
import time
import traceback

# ---- Protocol constants ----------------------------------------------------------------------

PKT_SQLBATCH = 0x01
PKT_RPC = 0x03
PKT_REPLY = 0x04
PKT_ATTENTION = 0x06
PKT_TM = 0x0E
PKT_LOGIN7 = 0x10
PKT_PRELOGIN = 0x12

TOK_COLMETADATA = 0x81
TOK_ERROR = 0xAA
TOK_INFO = 0xAB
TOK_RETURNVALUE = 0xAC
TOK_LOGINACK = 0xAD
TOK_ROW = 0xD1
TOK_RETURNSTATUS = 0x79
TOK_ENVCHANGE = 0xE3
TOK_DONE = 0xFD
TOK_DONEPROC = 0xFE
TOK_DONEINPROC = 0xFF

DONE_FINAL = 0x00
DONE_MORE = 0x01
DONE_ERROR = 0x02
DONE_COUNT = 0x10
DONE_ATTN = 0x20

CMD_SELECT = 0xC1
CMD_INSERT = 0xC3
CMD_DELETE = 0xC4
CMD_UPDATE = 0xC5

T_INTN = 0x26
T_BITN = 0x68
T_FLTN = 0x6D
T_DATETIME2N = 0x2A
T_BIGVARCHR = 0xA7
T_BIGCHAR = 0xAF
T_BIGVARBIN = 0xA5
T_NVARCHAR = 0xE7

# Latin1_General_CI_AS: LCID 1033, case- kana- and width-insensitive, code page 1252.
COLLATION = bytes([0x09, 0x04, 0xD0, 0x00, 0x00])
PACKET_SIZE = 4096
SERVER_NAME = "TDSTEST"

RPC_NAMES = {
    1: "sp_cursor", 2: "sp_cursoropen", 3: "sp_cursorprepare", 4: "sp_cursorexecute",
    5: "sp_cursorprepexec", 6: "sp_cursorunprepare", 7: "sp_cursorfetch", 8: "sp_cursoroption",
    9: "sp_cursorclose", 10: "sp_executesql", 11: "sp_prepare", 12: "sp_execute",
    13: "sp_prepexec", 14: "sp_prepexecrpc", 15: "sp_unprepare",
}


def _latin1_fallback(err):
    # The five bytes that code page 1252 leaves undefined pass through as their Latin-1 characters,
    # as SQL Server keeps them.
    return err.object[err.start:err.end].decode("latin-1"), err.end


codecs.register_error("cp1252_latin1", _latin1_fallback)


class SqlError(Exception):
    """An error as SQL Server reports it."""

    def __init__(self, number, message, state=1, severity=16):
        super().__init__(message)
        self.number = number
        self.message = message
        self.state = state
        self.severity = severity


# ---- Encoding helpers -----------------------------------------------------------------------

def b_varchar(text):
    data = text.encode("utf-16-le")
    return bytes([len(data) // 2]) + data


def us_varchar(text):
    data = text.encode("utf-16-le")
    return struct.pack("<H", len(data) // 2) + data


def done(token, status, cmd=0, count=0):
    return struct.pack("<BHHQ", token, status, cmd, count)


def result_tokens(columns, rows):
    """One result as tokens: its columns' descriptions, then its rows."""
    out = [struct.pack("<BH", TOK_COLMETADATA, len(columns))] + [c.metadata() for c in columns]
    for row in rows:
        out.append(bytes([TOK_ROW]))
        out += [c.encode(v) for c, v in zip(columns, row)]
    return b"".join(out)


def message_token(token, number, message, state, severity, proc="", line=1):
    body = (struct.pack("<iBB", number, state, severity) + us_varchar(message) + b_varchar(SERVER_NAME)
            + b_varchar(proc) + struct.pack("<i", line))
    return struct.pack("<BH", token, len(body)) + body


def env_change(kind, new, old):
    if isinstance(new, str):
        body = bytes([kind]) + b_varchar(new) + b_varchar(old)
    else:
        body = bytes([kind, len(new)]) + new + bytes([len(old)]) + old
    return struct.pack("<BH", TOK_ENVCHANGE, len(body)) + body


DAY0 = datetime.date(1, 1, 1)


def parse_time_text(value):
    """SQLite's stored date and time text (or a number of days) to a datetime."""
    if isinstance(value, datetime.datetime):
        return value
    text = str(value).strip().replace("T", " ")
    for fmt in ("%Y-%m-%d %H:%M:%S.%f", "%Y-%m-%d %H:%M:%S", "%Y-%m-%d %H:%M", "%Y-%m-%d"):
        try:
            return datetime.datetime.strptime(text, fmt)
        except ValueError:
            pass
    raise SqlError(241, "Conversion failed when converting date and/or time from character string.")


class Column:
    """A result column with its SQL Server type."""

    def __init__(self, name, kind, size=0, nullable=True, identity=False):
        self.name = name
        self.kind = kind  # "int", "bigint", "smallint", "varchar", "char", "datetime2", "float", "bit", "varbinary"
        self.size = size
        self.nullable = nullable
        self.identity = identity

    def type_info(self):
        if self.kind in ("int", "bigint", "smallint"):
            return bytes([T_INTN, {"int": 4, "bigint": 8, "smallint": 2}[self.kind]])
        if self.kind == "bit":
            return bytes([T_BITN, 1])
        if self.kind == "float":
            return bytes([T_FLTN, 8])
        if self.kind == "datetime2":
            return bytes([T_DATETIME2N, 3])
        if self.kind == "varbinary":
            return bytes([T_BIGVARBIN]) + struct.pack("<H", self.size)
        code = T_BIGCHAR if self.kind == "char" else T_BIGVARCHR
        return bytes([code]) + struct.pack("<H", self.size) + COLLATION

    def metadata(self):
        flags = 0x01 if self.nullable else 0x00
        flags |= 0x10 if self.identity else 0x08  # identity: read only; else read/write unknown
        return struct.pack("<IH", 0, flags) + self.type_info() + b_varchar(self.name)

    def encode(self, value):
        if value is None:
            if self.kind in ("varchar", "char", "varbinary"):
                return b"\xff\xff"
            return b"\x00"
        if self.kind in ("int", "bigint", "smallint"):
            fmt = {"int": "<i", "bigint": "<q", "smallint": "<h"}[self.kind]
            try:
                number = int(value)
                return bytes([struct.calcsize(fmt)]) + struct.pack(fmt, number)
            except (ValueError, struct.error):
                raise SqlError(245, "Conversion failed when converting the varchar value '%s' to data type %s."
                               % (value, self.kind))
        if self.kind == "bit":
            return b"\x01" + bytes([1 if value else 0])
        if self.kind == "float":
            return b"\x08" + struct.pack("<d", float(value))
        if self.kind == "datetime2":
            moment = parse_time_text(value)
            days = (moment.date() - DAY0).days
            units = ((moment.hour * 60 + moment.minute) * 60 + moment.second) * 1000 + moment.microsecond // 1000
            return b"\x07" + struct.pack("<I", units) + struct.pack("<I", days)[:3]
        if self.kind == "varbinary":
            data = bytes(value)
            return struct.pack("<H", len(data)) + data
        text = value if isinstance(value, str) else str(value)
        if self.kind == "char":
            text = text.ljust(self.size)
        # What a varchar column in code page 1252 holds: characters outside it became "?" when stored.
        data = text.encode("cp1252", errors="replace")
        return struct.pack("<H", len(data)) + data


def column_for(name, declared, sample):
    """The SQL Server type of a result column from SQLite's declared type, or from a value."""
    if declared:
        d = declared.upper()
        m = re.match(r"\s*(VARCHAR|CHAR|NVARCHAR|NCHAR)\s*\(\s*(\d+)\s*\)", d)
        if m:
            return Column(name, "char" if m.group(1).endswith("CHAR") and not m.group(1).startswith(("VAR", "NVAR"))
                          else "varchar", int(m.group(2)))
        if d.startswith("INT"):
            return Column(name, "int")
        if d.startswith("BIGINT"):
            return Column(name, "bigint")
        if d.startswith("DATETIME") or d.startswith("DATE"):
            return Column(name, "datetime2")
        if d in ("REAL", "FLOAT", "DOUBLE"):
            return Column(name, "float")
        if d.startswith("TEXT"):
            return Column(name, "varchar", 8000)
    if isinstance(sample, bool):
        return Column(name, "bit")
    if isinstance(sample, int):
        return Column(name, "int" if -2 ** 31 <= sample < 2 ** 31 else "bigint")
    if isinstance(sample, float):
        return Column(name, "float")
    if isinstance(sample, (bytes, bytearray)):
        return Column(name, "varbinary", 8000)
    return Column(name, "varchar", 8000)


# ---- Declared column types (SQLite's C interface, which Python's module does not expose) -------

class DeclaredTypes:
    SQLITE_OPEN_READONLY = 0x01
    SQLITE_OPEN_FULLMUTEX = 0x10000

    def __init__(self, path):
        lib = ctypes.CDLL(ctypes.util.find_library("sqlite3") or "libsqlite3.so.0")
        lib.sqlite3_open_v2.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p), ctypes.c_int, ctypes.c_char_p]
        lib.sqlite3_prepare_v2.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int,
                                           ctypes.POINTER(ctypes.c_void_p), ctypes.c_void_p]
        lib.sqlite3_column_count.argtypes = [ctypes.c_void_p]
        lib.sqlite3_column_decltype.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.sqlite3_column_decltype.restype = ctypes.c_char_p
        lib.sqlite3_column_table_name.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.sqlite3_column_table_name.restype = ctypes.c_char_p
        lib.sqlite3_column_origin_name.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.sqlite3_column_origin_name.restype = ctypes.c_char_p
        lib.sqlite3_finalize.argtypes = [ctypes.c_void_p]
        self.lib = lib
        self.handle = ctypes.c_void_p()
        lib.sqlite3_open_v2(path.encode(), ctypes.byref(self.handle),
                            self.SQLITE_OPEN_READONLY | self.SQLITE_OPEN_FULLMUTEX, None)
        self.cache = {}
        self.lock = threading.Lock()

    def of(self, sql):
        """[(declared type, table, column)] per result column; None when it cannot be prepared."""
        with self.lock:
            if sql in self.cache:
                return self.cache[sql]
            statement = ctypes.c_void_p()
            data = sql.encode()
            if self.lib.sqlite3_prepare_v2(self.handle, data, len(data), ctypes.byref(statement), None) != 0:
                return None
            result = []
            for i in range(self.lib.sqlite3_column_count(statement)):
                def text(v):
                    return v.decode() if v else None
                result.append((text(self.lib.sqlite3_column_decltype(statement, i)),
                               text(self.lib.sqlite3_column_table_name(statement, i)),
                               text(self.lib.sqlite3_column_origin_name(statement, i))))
            self.lib.sqlite3_finalize(statement)
            if len(self.cache) > 512:
                self.cache.clear()
            self.cache[sql] = result
            return result


# ---- Translation of SQL Server text to SQLite ------------------------------------------------

TOKEN = re.compile(r"""
    (?P<string>N?'(?:[^']|'')*')
  | (?P<dquote>"(?:[^"]|"")*")
  | (?P<bracket>\[[^\]]*\])
  | (?P<comment>--[^\n]*|/\*.*?\*/)
  | (?P<word>@@?\w+|[A-Za-z_\u00C0-\uFFFF][\w\u00C0-\uFFFF$#]*)
  | (?P<number>\d+(?:\.\d+)?)
  | (?P<space>\s+)
  | (?P<op>\|\||<>|!=|<=|>=|.)
""", re.VERBOSE | re.DOTALL)


def tokens(sql):
    return [(m.lastgroup, m.group()) for m in TOKEN.finditer(sql)]


def syntax_error(near):
    return SqlError(102, "Incorrect syntax near '%s'." % near, state=1, severity=15)


def split_statements(sql):
    """Statements of a batch, split at semicolons outside strings and names."""
    parts, current = [], []
    for kind, text in tokens(sql):
        if kind == "op" and text == ";":
            parts.append("".join(current))
            current = []
        else:
            current.append(text)
    parts.append("".join(current))
    return [p for p in parts if p.strip()]


def first_words(sql, n=3):
    return [t.upper() for k, t in tokens(sql) if k == "word"][:n]


def past_words(toks, start, n):
    """The position just after the first n tokens from start that are not blank space."""
    consumed, k = 0, start
    while consumed < n:
        if toks[k][0] != "space":
            consumed += 1
        k += 1
    return k


def translate(sql, shuffle_ties=False, spid=0, trancount=0):
    """SQL Server text to SQLite text. Raises SqlError for what SQL Server would refuse."""
    toks = [t for t in tokens(sql) if t[0] != "comment"]
    out = []
    i = 0
    top = None
    depth = 0
    order_by_at = None  # position in out after the last top-level ORDER BY list begins
    limit_clause = None
    while i < len(toks):
        kind, text = toks[i]
        upper = text.upper()
        if kind == "dquote":
            # QUOTED_IDENTIFIER ON: a name, never a string.
            out.append("[" + text[1:-1].replace('""', '"') + "]")
        elif kind == "string":
            out.append(text[1:] if text[0] in "Nn" else text)
        elif kind == "op" and text == "||":
            raise syntax_error("|")
        elif kind == "op" and text == "(":
            depth += 1
            out.append(text)
        elif kind == "op" and text == ")":
            depth -= 1
            out.append(text)
        elif kind == "word" and upper in ("LIMIT", "PRAGMA", "GLOB", "AUTOINCREMENT", "VACUUM", "ATTACH"):
            raise syntax_error(text)
        elif kind == "word" and upper == "TOP" and depth == 0:
            j = i + 1
            while j < len(toks) and toks[j][0] == "space":
                j += 1
            if j < len(toks) and toks[j][1] == "(":
                k = j + 1
                inner = []
                while k < len(toks) and toks[k][1] != ")":
                    inner.append(toks[k][1])
                    k += 1
                top = "".join(inner).strip()
                i = k + 1
            elif j < len(toks) and toks[j][0] in ("number", "word"):
                top = toks[j][1]
                i = j + 1
            else:
                raise syntax_error("TOP")
            continue
        elif kind == "word" and upper == "ORDER" and depth == 0:
            out.append(text)
            j = i + 1
            while j < len(toks) and toks[j][0] == "space":
                out.append(toks[j][1])
                j += 1
            if j < len(toks) and toks[j][1].upper() == "BY":
                out.append(toks[j][1])
                i = j + 1
                order_by_at = len(out)
                continue
            i = j
            continue
        elif kind == "word" and upper == "OFFSET" and depth == 0:
            # OFFSET n ROWS FETCH NEXT m ROWS ONLY
            rest = [t for t in toks[i + 1:] if t[0] != "space"]
            words = [t[1] for t in rest]
            up = [w.upper() for w in words]
            if order_by_at is None:
                raise SqlError(102, "Incorrect syntax near 'OFFSET'.", severity=15)
            if len(up) >= 7 and up[1] in ("ROW", "ROWS") and up[2] == "FETCH" and up[3] in ("NEXT", "FIRST") \
                    and up[5] in ("ROW", "ROWS") and up[6] == "ONLY":
                limit_clause = " LIMIT %s OFFSET %s" % (words[4], words[0])
                i = past_words(toks, i + 1, 7)
                continue
            if len(up) >= 2 and up[1] in ("ROW", "ROWS"):
                limit_clause = " LIMIT -1 OFFSET %s" % words[0]
                i = past_words(toks, i + 1, 2)
                continue
            raise syntax_error("OFFSET")
        elif kind == "word" and upper in ("GETDATE", "SYSDATETIME", "CURRENT_TIMESTAMP"):
            j = i + 1
            if upper != "CURRENT_TIMESTAMP":
                while j < len(toks) and toks[j][1] != ")":
                    j += 1
                j += 1
            out.append("strftime('%Y-%m-%d %H:%M:%f','now','localtime')")
            i = j
            continue
        elif kind == "word" and upper == "SCOPE_IDENTITY":
            j = i + 1
            while j < len(toks) and toks[j][1] != ")":
                j += 1
            out.append("last_insert_rowid()")
            i = j + 1
            continue
        elif kind == "word" and upper == "@@IDENTITY":
            out.append("last_insert_rowid()")
        elif kind == "word" and upper == "@@SPID":
            out.append(str(spid))
        elif kind == "word" and upper == "@@TRANCOUNT":
            out.append(str(trancount))
        elif kind == "word" and upper == "@@VERSION":
            out.append("'Microsoft SQL Server 2022 (TDS test server)'")
        elif kind == "word" and upper.startswith("@@"):
            raise SqlError(137, "Must declare the scalar variable \"%s\"." % text, state=2, severity=15)
        elif kind in ("word", "bracket") and upper.strip("[]") == "DBO" and i + 1 < len(toks) and toks[i + 1][1] == ".":
            i += 2  # dbo.TABLE: the schema name has no meaning here
            continue
        else:
            out.append(text)
        i += 1
    if order_by_at is not None and shuffle_ties:
        # Rows tied on every ORDER BY key come in an order that changes at every statement; an ORDER
        # BY that is already total is not changed by one more key.
        end = len(out)
        while end > order_by_at and not out[end - 1].strip():
            end -= 1
        out.insert(end, ", random()")
    text = name_select_list("".join(out).rstrip())
    if limit_clause:
        text += limit_clause
    elif top is not None:
        text += " LIMIT %s" % top
    return text


def name_select_list(sql):
    """SQL Server names a result column as the select list writes it ("ID"); SQLite gives a column
    reference the name the table declares ("id"). Bare names of the outer select list get that name
    as an alias."""
    toks = tokens(sql)
    words = [(i, t.upper()) for i, (k, t) in enumerate(toks) if k == "word"]
    if not words or words[0][1] != "SELECT":
        return sql
    start = words[0][0] + 1
    depth, items, item, end = 0, [], [], None
    for i in range(start, len(toks)):
        kind, text = toks[i]
        if text == "(":
            depth += 1
        elif text == ")":
            depth -= 1
        if depth == 0 and kind == "word" and text.upper() == "FROM":
            end = i
            break
        if depth == 0 and text == ",":
            items.append(item)
            item = []
        else:
            item.append(i)
    if end is None:
        return sql
    items.append(item)
    alias = {}
    for item in items:
        parts = [i for i in item if toks[i][0] != "space"]
        texts = [toks[i][1] for i in parts]
        if texts and texts[0].upper() == "DISTINCT":
            parts, texts = parts[1:], texts[1:]
        if len(parts) == 1 and toks[parts[0]][0] in ("word", "bracket") and not texts[0].startswith("@"):
            alias[parts[0]] = texts[0].strip("[]")
        elif len(parts) == 3 and texts[1] == "." and toks[parts[2]][0] in ("word", "bracket"):
            alias[parts[2]] = texts[2].strip("[]")
    return "".join(t + (" AS [%s]" % alias[i] if i in alias else "") for i, (k, t) in enumerate(toks))


# ---- Reading requests ------------------------------------------------------------------------

class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise SqlError(8009, "The incoming tabular data stream (TDS) protocol stream is incorrect.",
                           severity=16)
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def u64(self):
        return struct.unpack("<Q", self.take(8))[0]

    def b_varchar(self):
        return self.take(self.u8() * 2).decode("utf-16-le")

    def at_end(self):
        return self.pos >= len(self.data)


def skip_all_headers(r):
    if len(r.data) >= 4:
        total = struct.unpack("<I", r.data[:4])[0]
        if 4 <= total <= len(r.data):
            r.take(total)


FIXED_SIZES = {0x1F: 0, 0x30: 1, 0x32: 1, 0x34: 2, 0x38: 4, 0x3A: 4, 0x3B: 4, 0x3C: 8, 0x3D: 8,
               0x3E: 8, 0x7A: 4, 0x7F: 8}
BYTELEN_TYPES = (0x24, 0x26, 0x68, 0x6D, 0x6E, 0x6F)
SHORTLEN_TYPES = (0xA5, 0xA7, 0xAD, 0xAF, 0xE7, 0xEF)


def read_type_info(r):
    t = r.u8()
    info = {"type": t}
    if t in FIXED_SIZES:
        info["size"] = FIXED_SIZES[t]
    elif t in BYTELEN_TYPES:
        info["size"] = r.u8()
    elif t in (0x6A, 0x6C, 0x37, 0x3F):
        info["size"] = r.u8()
        info["precision"] = r.u8()
        info["scale"] = r.u8()
    elif t == 0x28:
        pass
    elif t in (0x29, 0x2A, 0x2B):
        info["scale"] = r.u8()
    elif t in SHORTLEN_TYPES:
        info["size"] = r.u16()
        if t in (0xA7, 0xAF, 0xE7, 0xEF):
            info["collation"] = r.take(5)
    elif t in (0x22, 0x23, 0x63):
        info["size"] = r.u32()
        if t in (0x23, 0x63):
            info["collation"] = r.take(5)
    else:
        raise SqlError(8009, "The incoming tabular data stream (TDS) remote procedure call (RPC) protocol "
                       "stream is incorrect. Unknown data type 0x%02X." % t)
    return info


def decode_time(raw, scale):
    units = int.from_bytes(raw, "little")
    micro = units * 10 ** 6 // 10 ** scale
    return datetime.time(micro // 3600000000, micro // 60000000 % 60, micro // 1000000 % 60, micro % 1000000)


def time_text(moment):
    return moment.strftime("%Y-%m-%d %H:%M:%S.") + "%03d" % (moment.microsecond // 1000)


def read_value(r, info):
    t = info["type"]
    if t in FIXED_SIZES or t in BYTELEN_TYPES:
        size = info["size"] if t in FIXED_SIZES else r.u8()
        if t in BYTELEN_TYPES and size == 0:
            return None
        raw = r.take(size)
        if t in (0x30, 0x34, 0x38, 0x7F, 0x26):
            return int.from_bytes(raw, "little", signed=size > 1)
        if t in (0x32, 0x68):
            return raw[0]
        if t in (0x3B, 0x3E, 0x6D):
            return struct.unpack("<f" if size == 4 else "<d", raw)[0]
        if t in (0x3D, 0x3A, 0x6F):
            if size == 8:
                days, ticks = struct.unpack("<iI", raw)
                moment = datetime.datetime(1900, 1, 1) + datetime.timedelta(days=days, milliseconds=ticks * 10 / 3)
            else:
                days, minutes = struct.unpack("<HH", raw)
                moment = datetime.datetime(1900, 1, 1) + datetime.timedelta(days=days, minutes=minutes)
            return time_text(moment)
        if t in (0x3C, 0x7A, 0x6E):
            if size == 8:
                hi, lo = struct.unpack("<iI", raw)
                return decimal.Decimal((hi << 32) + lo) / 10000
            return decimal.Decimal(struct.unpack("<i", raw)[0]) / 10000
        if t == 0x24:
            return raw.hex()
        return raw
    if t in (0x6A, 0x6C, 0x37, 0x3F):
        size = r.u8()
        if size == 0:
            return None
        raw = r.take(size)
        number = decimal.Decimal(int.from_bytes(raw[1:], "little")).scaleb(-info["scale"])
        return number if raw[0] == 1 else -number
    if t == 0x28:
        size = r.u8()
        if size == 0:
            return None
        return (DAY0 + datetime.timedelta(days=int.from_bytes(r.take(3), "little"))).isoformat()
    if t in (0x29, 0x2A, 0x2B):
        size = r.u8()
        if size == 0:
            return None
        raw = r.take(size)
        scale = info["scale"]
        tlen = 3 if scale <= 2 else 4 if scale <= 4 else 5
        clock = decode_time(raw[:tlen], scale)
        if t == 0x29:
            return clock.isoformat()
        day = DAY0 + datetime.timedelta(days=int.from_bytes(raw[tlen:tlen + 3], "little"))
        return time_text(datetime.datetime.combine(day, clock))
    if t in SHORTLEN_TYPES:
        if info["size"] == 0xFFFF:
            total = r.u64()
            if total == 0xFFFFFFFFFFFFFFFF:
                return None
            chunks = []
            while True:
                n = r.u32()
                if n == 0:
                    break
                chunks.append(r.take(n))
            raw = b"".join(chunks)
        else:
            n = r.u16()
            if n == 0xFFFF:
                return None
            raw = r.take(n)
    elif t in (0x22, 0x23, 0x63):
        n = r.u32()
        if n == 0xFFFFFFFF:
            return None
        raw = r.take(n)
    else:
        raise SqlError(8009, "Unknown data type 0x%02X." % t)
    if t in (0xE7, 0xEF, 0x63):
        return raw.decode("utf-16-le")
    if t in (0xA7, 0xAF, 0x23):
        return raw.decode("cp1252", errors="cp1252_latin1")
    return raw


def type_name(info):
    names = {0x26: "int", 0xA7: "varchar", 0xAF: "char", 0xE7: "nvarchar", 0xEF: "nchar", 0x2A: "datetime2",
             0x6F: "datetime", 0x6D: "float", 0x68: "bit", 0xA5: "varbinary", 0x23: "text", 0x63: "ntext"}
    return names.get(info["type"], "0x%02X" % info["type"])


def read_rpc(payload):
    r = Reader(payload)
    skip_all_headers(r)
    n = r.u16()
    if n == 0xFFFF:
        proc_id = r.u16()
        name = RPC_NAMES.get(proc_id, "proc#%d" % proc_id)
    else:
        name = r.take(n * 2).decode("utf-16-le")
    r.u16()  # option flags
    params = []
    while not r.at_end():
        if r.data[r.pos] in (0x80, 0xFF) and r.pos + 1 <= len(r.data):
            break  # another call follows in the same request: not used by the clients here
        pname = r.b_varchar()
        status = r.u8()
        info = read_type_info(r)
        value = read_value(r, info)
        params.append({"name": pname, "output": bool(status & 0x01), "type": info, "value": value})
    return name, params


def parse_declarations(text):
    """'@P1 varchar(16),@P2 int' -> ['P1', 'P2']"""
    if not text:
        return []
    return [m.group(1) for m in re.finditer(r"@(\w+)\s+[A-Za-z]", text)]


# ---- TLS -------------------------------------------------------------------------------------

ENCRYPT_OFF = 0x00
ENCRYPT_ON = 0x01
ENCRYPT_NOT_SUP = 0x02
ENCRYPT_REQ = 0x03

ENCRYPTION_MODES = ("auto", "off", "on", "required", "not-supported")
CERTIFICATES = ("server", "foreign", "wrong-name")


def make_certificates(folder):
    """The test authorities and server certificates (see the top of this file); made once per folder.
    Test-only keys, generated here and never committed."""
    if os.path.exists(os.path.join(folder, "foreign.pem")):
        return
    import ipaddress
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

    os.makedirs(folder, exist_ok=True)
    now = datetime.datetime.now(datetime.timezone.utc)

    def name(common):
        return x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Quimbelo tests"),
                          x509.NameAttribute(NameOID.COMMON_NAME, common)])

    def issue(common, key, issuer, issuer_key, hosts):
        builder = (x509.CertificateBuilder().subject_name(name(common))
                   .issuer_name(issuer.subject if issuer else name(common))
                   .public_key(key.public_key()).serial_number(x509.random_serial_number())
                   .not_valid_before(now - datetime.timedelta(days=1))
                   .not_valid_after(now + datetime.timedelta(days=30)))
        if hosts is None:  # an authority
            builder = builder.add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
            builder = builder.add_extension(x509.KeyUsage(False, False, False, False, False, True, True, False,
                                                          False), critical=True)
        else:
            names = []
            for host in hosts:
                try:
                    names.append(x509.IPAddress(ipaddress.ip_address(host)))
                except ValueError:
                    names.append(x509.DNSName(host))
            builder = builder.add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            builder = builder.add_extension(x509.SubjectAlternativeName(names), critical=False)
            builder = builder.add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
        return builder.sign(issuer_key or key, hashes.SHA256())

    def pem(cert, key=None):
        data = cert.public_bytes(serialization.Encoding.PEM)
        if key is not None:
            data += key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                      serialization.NoEncryption())
        return data

    def write(file, data):
        path = os.path.join(folder, file)
        with open(path + ".tmp", "wb") as f:
            f.write(data)
        os.replace(path + ".tmp", path)

    ca_key, other_key = ec.generate_private_key(ec.SECP256R1()), ec.generate_private_key(ec.SECP256R1())
    ca = issue("Quimbelo Test CA", ca_key, None, None, None)
    other = issue("Untrusted Test CA", other_key, None, None, None)
    here = ["127.0.0.1", "localhost"]
    leaves = [("server.pem", "localhost", ca, ca_key, here),
              ("wrong-name.pem", "outro.invalid", ca, ca_key, ["outro.invalid"]),
              ("foreign.pem", "localhost", other, other_key, here)]
    write("ca.pem", pem(ca))
    write("other-ca.pem", pem(other))
    for file, common, issuer, issuer_key, hosts in leaves:
        key = ec.generate_private_key(ec.SECP256R1())
        write(file, pem(issue(common, key, issuer, issuer_key, hosts), key))


def prelogin_answer(mode, client):
    """The ENCRYPTION byte PRELOGIN answers, for the server's mode and the client's request."""
    if mode == "not-supported" or (mode == "auto" and client == ENCRYPT_NOT_SUP):
        return ENCRYPT_NOT_SUP
    if mode == "auto":
        return ENCRYPT_OFF if client == ENCRYPT_OFF else ENCRYPT_ON
    return {"off": ENCRYPT_OFF, "on": ENCRYPT_ON, "required": ENCRYPT_REQ}[mode]


# ---- The server ------------------------------------------------------------------------------

def accepted(sock):
    """Each connection made to the listening sock, until the sock is closed."""
    while True:
        try:
            conn, _ = sock.accept()
        except OSError:
            return
        yield conn


class Server:
    def __init__(self, args):
        self.args = args
        self.db_path = os.path.abspath(args.db)
        self.declared = DeclaredTypes(self.db_path)
        self.shuffle = args.shuffle_ties
        self.stall = args.stall
        self.encryption = args.encryption
        self.certificate = args.certificate
        self.tls_dir = args.tls_dir
        self.contexts = {}
        if self.tls_dir:
            make_certificates(self.tls_dir)
        self.wire_file = open(args.wire, "ab") if args.wire else None
        self.clients = {}
        self.lock = threading.Lock()
        self.log_lock = threading.Lock()
        self.log_file = open(args.log, "a", encoding="utf-8") if args.log else None
        self.next_spid = 51
        self.listener = None
        self.port = args.port
        self.listening = threading.Event()

    def log(self, entry):
        if not self.log_file:
            return
        with self.log_lock:
            self.log_file.write(json.dumps(entry, ensure_ascii=False, default=str) + "\n")
            self.log_file.flush()

    def record_wire(self, data):
        if self.wire_file:
            with self.log_lock:
                self.wire_file.write(data)
                self.wire_file.flush()

    def tls_context(self):
        """The TLS context presenting the current certificate; None without --tls-dir."""
        if not self.tls_dir:
            return None
        name = self.certificate
        with self.lock:
            if name not in self.contexts:
                context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                # TLS 1.2, as SQL Server negotiates within TDS 7.x.
                context.minimum_version = ssl.TLSVersion.TLSv1_2
                context.maximum_version = ssl.TLSVersion.TLSv1_2
                context.load_cert_chain(os.path.join(self.tls_dir, name + ".pem"))
                self.contexts[name] = context
            return self.contexts[name]

    # -- listening

    def listen(self):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind(("127.0.0.1", self.port))
        sock.listen(64)
        self.port = sock.getsockname()[1]
        self.listener = sock
        self.listening.set()
        threading.Thread(target=self.accept_loop, args=(sock,), daemon=True).start()

    def accept_loop(self, sock):
        for conn in accepted(sock):
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            with self.lock:
                spid = self.next_spid
                self.next_spid += 1
                self.clients[spid] = conn
            threading.Thread(target=self.serve_client, args=(conn, spid), daemon=True).start()

    def drop_all(self):
        with self.lock:
            clients = list(self.clients.values())
            self.clients.clear()
        for conn in clients:
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            conn.close()

    def leave(self):
        if self.listener:
            # shutdown() wakes the thread waiting in accept(); close() alone would leave the port
            # listening until the next connection arrives.
            try:
                self.listener.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            self.listener.close()
            self.listener = None
            self.listening.clear()
        self.drop_all()

    def come_back(self):
        if not self.listener:
            self.listen()

    def control(self, line):
        words = line.split()
        if not words:
            return "ok"
        cmd = words[0].lower()
        arg = words[1].lower() if len(words) > 1 else ""
        if cmd == "drop":
            self.drop_all()
        elif cmd == "leave":
            self.leave()
        elif cmd == "return":
            self.come_back()
        elif cmd == "refuse":
            self.leave()
            timer = threading.Timer(float(arg or "1"), self.come_back)
            timer.daemon = True
            timer.start()
        elif cmd == "stall":
            self.stall = arg != "off"
        elif cmd == "shuffle":
            self.shuffle = arg != "off"
        elif cmd == "encryption" and arg in ENCRYPTION_MODES:
            self.encryption = arg
        elif cmd == "certificate" and arg in CERTIFICATES:
            self.certificate = arg
        elif cmd == "count":
            with self.lock:
                return "ok %d" % len(self.clients)
        elif cmd != "ping":
            return "error unknown command"
        return "ok"

    def control_loop(self, sock):
        for conn in accepted(sock):
            threading.Thread(target=self.control_client, args=(conn,), daemon=True).start()

    def control_client(self, conn):
        with conn, conn.makefile("rw", encoding="utf-8", newline="\n") as f:
            for line in f:
                try:
                    answer = self.control(line.strip())
                except (OSError, ValueError) as e:
                    answer = "error %s" % e
                f.write(answer + "\n")
                f.flush()

    # -- one client

    def serve_client(self, conn, spid):
        session = Session(self, conn, spid)
        try:
            session.run()
        except (OSError, ConnectionError, EOFError):
            pass
        finally:
            session.close()
            with self.lock:
                if self.clients.get(spid) is conn:
                    del self.clients[spid]
            try:
                conn.close()
            except OSError:
                pass


class Session:
    def __init__(self, server, conn, spid):
        self.server = server
        self.conn = conn
        self.spid = spid
        self.db = None
        self.prepared = {}
        self.next_handle = 1
        self.cursors = {}
        self.in_tran = False  # a transaction was asked for
        self.sqlite_tran = False  # and SQLite has begun it
        self.nocount = False
        self.tran_id = 0
        self.tls = None  # the TLS session the packets travel in, when they do
        self.tls_in = None
        self.tls_out = None
        self.login_only = False  # TLS ends after the LOGIN7 packet
        self.whole_session = False  # every packet after the handshake is inside TLS

    def close(self):
        if self.db:
            try:
                if self.sqlite_tran:
                    self.db.execute("ROLLBACK")
            except sqlite3.Error:
                pass
            self.db.close()

    # -- packets

    def raw_recv(self, n):
        chunk = self.conn.recv(n)
        self.server.record_wire(chunk)
        return chunk

    def raw_send(self, data):
        self.server.record_wire(data)
        self.conn.sendall(data)

    def tls_recv(self, n):
        while True:
            try:
                data = self.tls.read(n)
                if self.tls_out.pending:  # what reading may have to answer (alerts)
                    self.raw_send(self.tls_out.read())
                if not data:
                    raise EOFError()
                return data
            except ssl.SSLWantReadError:
                chunk = self.raw_recv(65536)
                if not chunk:
                    raise EOFError()
                self.tls_in.write(chunk)
            except (ssl.SSLZeroReturnError, ssl.SSLEOFError):
                raise EOFError()

    def recv_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.tls_recv(n - len(data)) if self.tls else self.raw_recv(n - len(data))
            if not chunk:
                raise EOFError()
            data += chunk
        return data

    def read_message(self):
        payload = b""
        while True:
            header = self.recv_exact(8)
            kind, status, length = struct.unpack(">BBH", header[:4])
            payload += self.recv_exact(length - 8)
            if status & 0x01:
                return kind, payload

    def send(self, payload, kind=PKT_REPLY):
        chunk = PACKET_SIZE - 8
        packets = []
        number = 1
        for start in range(0, max(len(payload), 1), chunk):
            part = payload[start:start + chunk]
            last = start + chunk >= len(payload)
            packets.append(struct.pack(">BBHHBB", kind, 0x01 if last else 0x00, len(part) + 8, self.spid,
                                       number % 256, 0) + part)
            number += 1
        data = b"".join(packets)
        if self.tls:
            self.tls.write(data)
            data = self.tls_out.read()
        self.raw_send(data)

    def tls_handshake(self, context):
        """The TLS handshake, its records inside PRELOGIN packets both ways. EOFError when the client
        gives up (it refused the certificate) or speaks no TLS."""
        self.tls_in, self.tls_out = ssl.MemoryBIO(), ssl.MemoryBIO()
        tls = context.wrap_bio(self.tls_in, self.tls_out, server_side=True)
        while True:
            finished = False
            try:
                tls.do_handshake()
                finished = True
            except ssl.SSLWantReadError:
                pass
            except ssl.SSLError as e:
                self.server.log({"conn": self.spid, "kind": "tls", "error": e.reason or str(e)})
                if self.tls_out.pending:
                    self.send(self.tls_out.read(), PKT_PRELOGIN)
                raise EOFError()
            if self.tls_out.pending:
                self.send(self.tls_out.read(), PKT_PRELOGIN)
            if finished:
                break
            kind, payload = self.read_message()
            if kind != PKT_PRELOGIN:
                self.server.log({"conn": self.spid, "kind": "tls", "error": "no handshake"})
                raise EOFError()
            self.tls_in.write(payload)
        self.tls = tls
        self.server.log({"conn": self.spid, "kind": "tls", "version": tls.version(),
                         "whole_session": not self.login_only})

    def wait_while_stalled(self):
        while self.server.stall:
            time.sleep(0.05)

    def run(self):
        while True:
            kind, payload = self.read_message()
            self.wait_while_stalled()
            try:
                if not self.answer(kind, payload):
                    return
            except (OSError, EOFError):
                raise
            except Exception as e:  # a fault of this server: reported as an error, the connection goes on
                traceback.print_exc()
                self.send(message_token(TOK_ERROR, 50000, "TDS test server: internal error: %r" % e, 1, 16)
                          + done(TOK_DONE, DONE_ERROR))

    def answer(self, kind, payload):
        """Answers one request; False when the connection is to be closed."""
        if kind == PKT_PRELOGIN:
            reply, client, answer = self.prelogin_reply(payload)
            self.send(reply)
            if ENCRYPT_NOT_SUP in (client, answer):
                # SQL Server ends a session whose client cannot encrypt when it must.
                return answer in (ENCRYPT_NOT_SUP, ENCRYPT_OFF)
            self.login_only = answer == ENCRYPT_OFF
            self.tls_handshake(self.server.tls_context())
            self.whole_session = not self.login_only
        elif kind == PKT_LOGIN7:
            if self.login_only:
                # Only the login travelled inside TLS: the reply and the rest of the session do not.
                self.tls = None
            reply, ok = self.login(payload)
            self.send(reply)
            if not ok:
                return False
        elif kind == PKT_ATTENTION:
            self.server.log({"conn": self.spid, "kind": "attention"})
            self.send(done(TOK_DONE, DONE_ATTN))
        elif self.db is None:
            return False  # nothing but a login is answered before the login
        elif kind == PKT_SQLBATCH:
            r = Reader(payload)
            skip_all_headers(r)
            sql = r.data[r.pos:].decode("utf-16-le")
            self.server.log({"conn": self.spid, "kind": "batch", "sql": sql})
            self.send(self.batch(sql))
        elif kind == PKT_RPC:
            self.send(self.rpc(payload))
        elif kind == PKT_TM:
            self.send(self.transaction_request(payload))
        else:
            self.send(message_token(TOK_ERROR, 4002, "The incoming tabular data stream (TDS) protocol "
                                    "stream is incorrect.", 1, 16) + done(TOK_DONE, DONE_ERROR))
        return True

    def prelogin_reply(self, payload):
        """The PRELOGIN answer, the client's ENCRYPTION byte and the server's."""
        encryption = ENCRYPT_NOT_SUP
        r = Reader(payload)
        while not r.at_end():
            token = r.u8()
            if token == 0xFF:
                break
            off, length = struct.unpack(">HH", r.take(4))
            if token == 0x01 and length >= 1:
                encryption = payload[off]
        mode = self.server.encryption if self.server.tls_context() else "not-supported"
        answer = prelogin_answer(mode, encryption)
        self.server.log({"conn": self.spid, "kind": "prelogin", "encryption": encryption, "answer": answer})
        # VERSION, ENCRYPTION, INSTOPT, THREADID, MARS (off); then the terminator.
        options = [(0x00, bytes([16, 0, 0x10, 0x00, 0, 0])), (0x01, bytes([answer])), (0x02, b"\x00"),
                   (0x03, b""), (0x04, b"\x00")]
        offset = len(options) * 5 + 1
        head, body = b"", b""
        for token, data in options:
            head += struct.pack(">BHH", token, offset + len(body), len(data))
            body += data
        return head + b"\xff" + body, encryption, answer

    def login(self, payload):
        def field(at):
            offset, length = struct.unpack("<HH", payload[at:at + 4])
            return payload[offset:offset + length * 2]

        user = field(40).decode("utf-16-le")
        obfuscated = field(44)
        password = bytes((((b ^ 0xA5) << 4) & 0xF0) | ((b ^ 0xA5) >> 4) for b in obfuscated).decode("utf-16-le")
        app = field(48).decode("utf-16-le")
        database = field(68).decode("utf-16-le") or self.server.args.database
        self.server.log({"conn": self.spid, "kind": "login", "user": user, "app": app, "database": database})
        if user != self.server.args.user or password != self.server.args.password:
            return (message_token(TOK_ERROR, 18456, "Login failed for user '%s'." % user, 1, 14)
                    + done(TOK_DONE, DONE_ERROR)), False
        if database.lower() != self.server.args.database.lower():
            return (message_token(TOK_ERROR, 4060, 'Cannot open database "%s" requested by the login. The login '
                                  'failed.' % database, 1, 11)
                    + message_token(TOK_ERROR, 18456, "Login failed for user '%s'." % user, 1, 14)
                    + done(TOK_DONE, DONE_ERROR)), False
        self.db = sqlite3.connect(self.server.db_path, isolation_level=None, check_same_thread=False,
                                  timeout=30)
        self.db.execute("PRAGMA busy_timeout = 30000")
        dbname = self.server.args.database
        loginack_body = (bytes([1]) + bytes([0x74, 0x00, 0x00, 0x04]) + b_varchar("Microsoft SQL Server")
                         + bytes([16, 0, 0x10, 0x00]))
        reply = (env_change(1, dbname, "master")
                 + message_token(TOK_INFO, 5701, "Changed database context to '%s'." % dbname, 2, 0)
                 + env_change(7, COLLATION, b"")
                 + env_change(2, "us_english", "")
                 + message_token(TOK_INFO, 5703, "Changed language setting to us_english.", 1, 0)
                 + struct.pack("<BH", TOK_LOGINACK, len(loginack_body)) + loginack_body
                 + env_change(4, str(PACKET_SIZE), str(PACKET_SIZE))
                 + done(TOK_DONE, DONE_FINAL))
        return reply, True

    # -- transactions

    def begin_if_asked(self, writes):
        if self.in_tran and not self.sqlite_tran:
            # The SQLite transaction begins with its first statement, taking the write lock up front
            # when that statement writes, so that two consoles wait for each other instead of failing.
            self.db.execute("BEGIN IMMEDIATE" if writes else "BEGIN")
            self.sqlite_tran = True

    def end_tran(self, commit):
        if self.sqlite_tran:
            self.db.execute("COMMIT" if commit else "ROLLBACK")
        self.sqlite_tran = False
        self.in_tran = False

    def transaction_request(self, payload):
        r = Reader(payload)
        skip_all_headers(r)
        request = r.u16()
        names = {5: "begin", 7: "commit", 8: "rollback"}
        self.server.log({"conn": self.spid, "kind": "tm", "sql": names.get(request, str(request))})
        out = b""
        try:
            if request == 5:  # TM_BEGIN_XACT
                out += self.begin_tran()
            elif request in (7, 8):  # TM_COMMIT_XACT, TM_ROLLBACK_XACT
                if not r.at_end():
                    r.b_varchar()
                flags = r.u8() if not r.at_end() else 0
                out += self.finish_tran(request == 7)
                if flags & 0x01:
                    out += self.begin_tran()
            else:
                raise SqlError(3933, "Cannot promote the transaction to a distributed transaction.")
        except SqlError as e:
            return self.error_tokens(e) + done(TOK_DONE, DONE_ERROR)
        except sqlite3.Error as e:
            return self.error_tokens(sqlite_error(e)) + done(TOK_DONE, DONE_ERROR)
        return out + done(TOK_DONE, DONE_FINAL)

    def begin_tran(self):
        if self.in_tran:
            return b""
        self.in_tran = True
        self.tran_id += 1
        return env_change(8, struct.pack("<Q", self.spid << 32 | self.tran_id), b"")

    def finish_tran(self, commit):
        if not self.in_tran:
            raise SqlError(3902 if commit else 3903,
                           "The %s TRANSACTION request has no corresponding BEGIN TRANSACTION."
                           % ("COMMIT" if commit else "ROLLBACK"))
        self.end_tran(commit)
        return env_change(9 if commit else 10, b"", struct.pack("<Q", self.spid << 32 | self.tran_id))

    # -- errors

    def error_tokens(self, e):
        return message_token(TOK_ERROR, e.number, e.message, e.state, e.severity)

    # -- statements

    def execute(self, sql, values, in_proc):
        """Runs one statement: its tokens ending with DONE (or DONEINPROC within a procedure call)."""
        body, status, cmd, count = self.run_statement(sql, values)
        # Within a procedure call more tokens always follow: without the MORE bit the driver takes
        # the DONEINPROC for the end of the reply and reads the rest as the next statement's answer.
        if in_proc:
            return body + done(TOK_DONEINPROC, status | DONE_MORE, cmd, count)
        return body + done(TOK_DONE, status, cmd, count)

    def run_statement(self, sql, values):
        """Runs one statement. Returns (tokens, DONE status, command, count); raises SqlError."""
        words = first_words(sql)
        if not words:
            return b"", 0, 0, 0
        head = words[0]
        if head == "SELECT" and re.search(r"(?i)\bencrypt_option\b", sql):
            return self.encrypt_option(sql), 0 if self.nocount else DONE_COUNT, CMD_SELECT, 1
        if head == "SET":
            option = " ".join(words[1:3])
            if words[1:2] == ["NOCOUNT"]:
                self.nocount = option.endswith("ON")
            if words[1:2] == ["IMPLICIT_TRANSACTIONS"] and option.endswith("ON") and not self.in_tran:
                self.begin_tran()
            return b"", 0, 0, 0
        if head in ("BEGIN",) and len(words) > 1 and words[1] in ("TRAN", "TRANSACTION"):
            return self.begin_tran(), 0, 0, 0
        if head == "COMMIT":
            return self.finish_tran(True), 0, 0, 0
        if head == "ROLLBACK":
            return self.finish_tran(False), 0, 0, 0
        if head == "IF" and "@@TRANCOUNT" in sql.upper():
            if self.in_tran:
                rest = re.sub(r"(?is)^\s*if\s+@@trancount\s*>\s*0\s*", "", sql)
                return self.run_statement(rest, values)
            return b"", 0, 0, 0
        if head in ("EXEC", "EXECUTE") or head.startswith("SP_"):
            return self.exec_text(sql), 0, 0, 0
        text = translate(sql, self.server.shuffle, self.spid, 1 if self.in_tran else 0)
        writes = head in ("INSERT", "UPDATE", "DELETE", "MERGE")
        self.begin_if_asked(writes)
        try:
            cursor = self.db.execute(text, values)
        except sqlite3.Error as e:
            raise sqlite_error(e)
        if cursor.description is None:
            count = cursor.rowcount
            cmd = {"INSERT": CMD_INSERT, "UPDATE": CMD_UPDATE, "DELETE": CMD_DELETE}.get(head, 0)
            status = 0 if (self.nocount or count < 0) else DONE_COUNT
            return b"", status, cmd, max(count, 0)
        try:
            rows = cursor.fetchall()
        except sqlite3.Error as e:
            raise sqlite_error(e)
        columns = self.columns(text, cursor, rows)
        status = 0 if self.nocount else DONE_COUNT
        return result_tokens(columns, rows), status, CMD_SELECT, len(rows)

    def encrypt_option(self, sql):
        """This session's encrypt_option as SQL Server reports it (CONNECTIONPROPERTY, or the own row
        of sys.dm_exec_connections): TRUE only when the whole session is inside TLS."""
        if not re.search(r"(?i)connectionproperty\s*\(\s*'encrypt_option'\s*\)|"
                         r"sys\.dm_exec_connections\s+where\s+session_id\s*=\s*@@spid", sql):
            raise SqlError(50000, "TDS test server: only this session's encrypt_option is known")
        alias = re.search(r"(?i)\bas\s+(\w+)\s*(?:from|$)", sql)
        name = alias.group(1) if alias else ("encrypt_option" if "dm_exec" in sql.lower() else "")
        return result_tokens([Column(name, "varchar", 40)], [["TRUE" if self.whole_session else "FALSE"]])

    def columns(self, text, cursor, rows):
        declared = self.server.declared.of(text) or []
        result = []
        for i, d in enumerate(cursor.description):
            decl, table, origin = declared[i] if i < len(declared) else (None, None, None)
            sample = next((row[i] for row in rows if row[i] is not None), None)
            # An expression without an alias has no name on SQL Server.
            name = d[0] if re.fullmatch(r"[^\W\d]\w*", d[0]) else ""
            col = column_for(name, decl, sample)
            if origin and origin.lower() == "id":
                col.identity = True
                col.nullable = False
            elif origin and table and table.upper() == "WHATS_LOG" and origin.upper() in ("IDATENDENTE", "HORA", "STATUS"):
                col.nullable = False
            result.append(col)
        return result

    def batch(self, sql):
        out = []
        statements = split_statements(sql) or [""]
        for n, statement in enumerate(statements):
            more = 0 if n == len(statements) - 1 else DONE_MORE
            try:
                body, status, cmd, count = self.run_statement(statement, {})
                out.append(body + done(TOK_DONE, status | more, cmd, count))
            except SqlError as e:
                out.append(self.error_tokens(e) + done(TOK_DONE, DONE_ERROR | more))
        return b"".join(out)

    def exec_text(self, sql):
        """EXEC proc arg, @name = arg ... sent as a batch."""
        m = re.match(r"(?is)\s*(?:exec(?:ute)?\s+)?([\w.\[\]]+)\s*(.*)$", sql)
        name = m.group(1).strip("[]").split(".")[-1]
        args = []
        for part in [p.strip() for p in m.group(2).split(",") if p.strip()]:
            value = part.split("=", 1)[-1].strip()
            if value.upper() == "NULL":
                args.append(None)
            elif re.fullmatch(r"-?\d+", value):
                args.append(int(value))
            else:
                args.append(value.strip("N'").replace("''", "'"))
        return self.call_procedure(name, [{"name": "", "value": v, "output": False} for v in args], in_batch=True)

    def rpc(self, payload):
        try:
            name, params = read_rpc(payload)
        except SqlError as e:
            return self.error_tokens(e) + done(TOK_DONE, DONE_ERROR)
        entry = {"conn": self.spid, "kind": "rpc", "proc": name,
                 "params": [p["value"] if not isinstance(p["value"], bytes) else p["value"].hex() for p in params]}
        if name in ("sp_prepexec", "sp_prepare", "sp_cursoropen", "sp_executesql", "sp_cursorprepexec"):
            stmt = params[2]["value"] if name in ("sp_prepexec", "sp_prepare") else params[1]["value"] \
                if name == "sp_cursoropen" else params[0]["value"] if name == "sp_executesql" else None
            entry["sql"] = stmt
            entry["types"] = [type_name(p["type"]) for p in params]
        self.server.log(entry)
        return self.call_procedure(name, params)

    def call_procedure(self, name, params, in_batch=False):
        lname = name.lower()
        out = b""
        returns = []
        error = False
        try:
            if lname == "sp_prepexec":
                handle = self.prepare(params[1]["value"], params[2]["value"])
                returns.append((params[0], handle))
                out += self.run_prepared(handle, params[3:])
            elif lname == "sp_prepare":
                handle = self.prepare(params[1]["value"], params[2]["value"])
                returns.append((params[0], handle))
            elif lname == "sp_execute":
                out += self.run_prepared(params[0]["value"], params[1:])
            elif lname == "sp_unprepare":
                self.prepared.pop(params[0]["value"], None)
            elif lname == "sp_executesql":
                names = parse_declarations(params[1]["value"] if len(params) > 1 else "")
                values = self.bind(names, params[2:])
                out += self.execute(params[0]["value"], values, True)
            elif lname == "sp_cursoropen":
                out += self.cursor_open(params, returns)
            elif lname == "sp_cursorfetch":
                out += self.cursor_fetch(params)
            elif lname == "sp_cursorclose":
                self.cursors.pop(params[0]["value"], None)
            elif lname in ("sp_datatype_info_100", "sp_datatype_info"):
                out += self.datatype_info(params)
            else:
                raise SqlError(2812, "Could not find stored procedure '%s'." % name, state=62)
        except SqlError as e:
            out += self.error_tokens(e)
            error = True
        status = DONE_ERROR if error else DONE_FINAL
        tail = struct.pack("<Bi", TOK_RETURNSTATUS, 1 if error else 0)
        if not error:
            for param, value in returns:
                tail += self.return_value(param, value)
        if in_batch:
            return out + tail  # the batch ends it with its DONE
        return out + tail + done(TOK_DONEPROC, status)

    def return_value(self, param, value):
        col = Column("", "int")
        body = (struct.pack("<H", 0) + b_varchar(param["name"]) + bytes([0x01]) + struct.pack("<IH", 0, 0x09)
                + col.type_info() + col.encode(value))
        return bytes([TOK_RETURNVALUE]) + body

    def prepare(self, declarations, stmt):
        if stmt is None:
            raise SqlError(8144, "Procedure or function has too many arguments specified.")
        # Refused text is refused when it is prepared, as SQL Server compiles it then.
        translate(stmt)
        handle = self.next_handle
        self.next_handle += 1
        self.prepared[handle] = (parse_declarations(declarations), stmt)
        return handle

    def bind(self, names, params):
        values = {}
        for i, p in enumerate(params):
            name = p["name"].lstrip("@") if p["name"] else (names[i] if i < len(names) else "P%d" % (i + 1))
            values[name] = p["value"]
        for n in names:
            values.setdefault(n, None)
        return values

    def run_prepared(self, handle, params):
        if handle not in self.prepared:
            raise SqlError(8179, "Could not find prepared statement with handle %s." % handle)
        names, stmt = self.prepared[handle]
        return self.execute(stmt, self.bind(names, params), True)

    # -- server cursors (used by the driver for queries that are not forward-only)

    def cursor_open(self, params, returns):
        stmt = params[1]["value"]
        tokens_ = b""
        rows, columns = [], []
        if first_words(stmt)[:1] == ["SELECT"]:
            text = translate(stmt, self.server.shuffle, self.spid)
            self.begin_if_asked(False)
            try:
                cursor = self.db.execute(text)
                rows = cursor.fetchall()
            except sqlite3.Error as e:
                raise sqlite_error(e)
            columns = self.columns(text, cursor, rows)
            handle = 180150000 + self.next_handle
            self.next_handle += 1
            self.cursors[handle] = (columns, rows, [0])
            tokens_ = struct.pack("<BH", TOK_COLMETADATA, len(columns)) + b"".join(c.metadata() for c in columns)
            tokens_ += done(TOK_DONEINPROC, DONE_MORE)
        else:
            tokens_ = self.execute(stmt, {}, True)
            handle = 0
        returns.append((params[0], handle))
        for p in params[2:5]:
            if p["output"]:
                returns.append((p, len(rows) if p is params[4] else (p["value"] or 0)))
        return tokens_

    def cursor_fetch(self, params):
        handle = params[0]["value"]
        if handle not in self.cursors:
            raise SqlError(16950, "The variable '@cursor' does not currently have a cursor allocated to it.")
        columns, rows, pos = self.cursors[handle]
        fetch = params[1]["value"] if len(params) > 1 else 2
        rownum = params[2]["value"] if len(params) > 2 else 0
        nrows = params[3]["value"] if len(params) > 3 else 1
        if fetch == 1:  # FIRST
            pos[0] = 0
        elif fetch == 0x10:  # ABSOLUTE
            pos[0] = max(rownum - 1, 0)
        chosen = rows[pos[0]:pos[0] + nrows]
        pos[0] += len(chosen)
        return result_tokens(columns, chosen) + done(TOK_DONEINPROC, DONE_COUNT | DONE_MORE, CMD_SELECT,
                                                     len(chosen))

    def datatype_info(self, params):
        wanted = params[0]["value"] if params else None
        wanted = {9: 91, 10: 92, 11: 93}.get(wanted, wanted)  # the ODBC 2 numbers of the date types
        layout = [("TYPE_NAME", "varchar", 128), ("DATA_TYPE", "smallint", 0), ("PRECISION", "int", 0),
                ("LITERAL_PREFIX", "varchar", 32), ("LITERAL_SUFFIX", "varchar", 32),
                ("CREATE_PARAMS", "varchar", 32), ("NULLABLE", "smallint", 0), ("CASE_SENSITIVE", "smallint", 0),
                ("SEARCHABLE", "smallint", 0), ("UNSIGNED_ATTRIBUTE", "smallint", 0), ("MONEY", "smallint", 0),
                ("AUTO_INCREMENT", "smallint", 0), ("LOCAL_TYPE_NAME", "varchar", 128),
                ("MINIMUM_SCALE", "smallint", 0), ("MAXIMUM_SCALE", "smallint", 0),
                ("SQL_DATA_TYPE", "smallint", 0), ("SQL_DATETIME_SUB", "smallint", 0),
                ("NUM_PREC_RADIX", "int", 0), ("INTERVAL_PRECISION", "smallint", 0), ("USERTYPE", "smallint", 0)]
        types = [
            ("varchar", 12, 8000, "'", "'", "max length", 1, 0, 3, None, 0, None, "varchar", None, None, 12, None, None, None, 2),
            ("char", 1, 8000, "'", "'", "length", 1, 0, 3, None, 0, None, "char", None, None, 1, None, None, None, 1),
            ("int", 4, 10, None, None, None, 1, 0, 2, 0, 0, 0, "int", 0, 0, 4, None, 10, None, 7),
            ("datetime", 93, 23, "'", "'", None, 1, 0, 3, None, 0, None, "datetime", 3, 3, 9, 3, None, None, 12),
            ("datetime2", 93, 27, "'", "'", "scale", 1, 0, 3, None, 0, None, "datetime2", 0, 7, 9, 3, None, None, 0),
        ]
        chosen = [t for t in types if wanted in (None, 0) or t[1] == wanted]
        columns = [Column(n, k, s) for n, k, s in layout]
        return result_tokens(columns, chosen) + done(TOK_DONEINPROC, DONE_COUNT | DONE_MORE, CMD_SELECT,
                                                     len(chosen))


def sqlite_error(e):
    """An SQLite error as SQL Server would report the same fault."""
    text = str(e)
    m = re.match(r"no such table: (?:main\.)?(\S+)", text)
    if m:
        return SqlError(208, "Invalid object name '%s'." % m.group(1))
    m = re.match(r"no such column: (.+)", text)
    if m:
        return SqlError(207, "Invalid column name '%s'." % m.group(1).split(".")[-1])
    m = re.match(r"near \"(.*)\": syntax error", text)
    if m:
        return SqlError(102, "Incorrect syntax near '%s'." % m.group(1), severity=15)
    m = re.match(r"NOT NULL constraint failed: (\w+)\.(\w+)", text)
    if m:
        return SqlError(515, "Cannot insert the value NULL into column '%s', table 'db_Taruvi.dbo.%s'; column does "
                        "not allow nulls. INSERT fails." % (m.group(2), m.group(1)), state=2)
    m = re.match(r"CHECK constraint failed: .*?(\w+) IS NULL OR length", text) or \
        re.match(r"CHECK constraint failed: length\((\w+)\)", text)
    if m:
        return SqlError(2628, "String or binary data would be truncated in column '%s'." % m.group(1))
    if "locked" in text or "busy" in text:
        return SqlError(1222, "Lock request time out period exceeded.", state=56)
    if "UNIQUE constraint failed" in text:
        return SqlError(2627, "Violation of PRIMARY KEY constraint. Cannot insert duplicate key.")
    return SqlError(50000, text)


def main():
    parser = argparse.ArgumentParser(description="TDS test server on an SQLite file")
    parser.add_argument("--db", required=True)
    parser.add_argument("--schema")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--control-port", type=int, default=0)
    parser.add_argument("--user", default="quimbelo")
    parser.add_argument("--password", default="segredo1")
    parser.add_argument("--database", default="db_Taruvi")
    parser.add_argument("--log")
    parser.add_argument("--shuffle-ties", action="store_true")
    parser.add_argument("--stall", action="store_true")
    parser.add_argument("--exit-with-stdin", action="store_true")
    parser.add_argument("--tls-dir")
    parser.add_argument("--encryption", choices=ENCRYPTION_MODES, default="auto")
    parser.add_argument("--certificate", choices=CERTIFICATES, default="server")
    parser.add_argument("--wire")
    args = parser.parse_args()
    if args.schema and not os.path.exists(args.db):
        with open(args.schema, encoding="utf-8") as f:
            script = f.read()
        with sqlite3.connect(args.db) as db:
            db.executescript(script)
    if not os.path.exists(args.db):
        sys.exit("no database file: %s" % args.db)
    server = Server(args)
    server.listen()
    control = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    control.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    control.bind(("127.0.0.1", args.control_port))
    control.listen(8)
    threading.Thread(target=server.control_loop, args=(control,), daemon=True).start()
    print("LISTENING %d %d" % (server.port, control.getsockname()[1]), flush=True)
    try:
        if args.exit_with_stdin:
            # A test that dies takes its server with it: its end of the pipe closes.
            while sys.stdin.buffer.read(4096):
                pass
        else:
            threading.Event().wait()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
