"""The table of hostile files every program that opens a database a user names is tried with: a file
cut short in its records, a record list pointing into the header, a database grown sparse to 2 GB, a
named pipe, a link to /dev/zero, a folder, a file that may not be read, a name holding a line break,
64,000 records set 45,000 bytes apart (2.88 GB, sparse, mostly bytes after the records' fields), a field
of a fixed size holding another and a layout (record 0) overwritten with 0xFF; and the odd files every
program opens alike (make_odd).
Each case gives the words its message must hold (the engine's cause, one wording everywhere) and the
file's name as messages show it. With the folder's state before and after, a test checks that nothing
was written; with the children's peak memory, that a refusal read nothing whole.

    import hostile_files
    cases = hostile_files.make(folder, good_database_bytes)
"""
import os
import resource
import struct
import subprocess
import time

# Memory a program may use to refuse a file: far below the 2 to 2.88 GB that reading the sparse files
# whole would take. A process that carries AddressSanitizer (loaded first, or built with it: the sanitizer
# build's tests of our programs set CORVALIN_SANITIZED) keeps the blocks it frees (its quarantine, up to
# 256 MB) before it reuses them.
_SANITIZED = "asan" in os.environ.get("LD_PRELOAD", "") or os.environ.get("CORVALIN_SANITIZED") == "1"
MEMORY_LIMIT_KB = 200 * 1024 + (256 * 1024 if _SANITIZED else 0)
# The processor time (user and system) a program may take to refuse one file: reading the 2.88 GB one
# whole took over 80 s. Processor time, not how long the run waited for a processor beside other work.
SECONDS_LIMIT = 10
# Field 1's definition in record 0 (its type: 2 bytes, high first).
FIELD_DEFINITIONS_AT = 630


class Case:
    def __init__(self, label, path, cause, skip=None, in_records=False):
        self.label = label
        self.path = path
        self.cause = cause  # the words of the engine's cause the message holds
        self.skip = skip  # why the case cannot be tried here, or None
        # The damage lies inside a record, which only reading the records finds (judging the file from
        # its header, record list and layout alone does not).
        self.in_records = in_records

    @property
    def name(self):
        return os.path.basename(self.path)

    @property
    def table(self):
        """The name as a table of the driver: the file name without ".pdb"."""
        return self.name[:-4]

    @property
    def shown(self):
        """The path as messages show it: control characters written as escapes."""
        return self.path.replace("\n", "\\n").replace("\r", "\\r").replace("\t", "\\t")


def record_offsets(good):
    count = struct.unpack(">H", good[76:78])[0]
    return [struct.unpack(">I", good[78 + 8 * k:82 + 8 * k])[0] for k in range(count)]


def write_spread_records(path, good, records, apart):
    """The good database with `records` data records set `apart` bytes apart (the file grown sparse
    around them); header, record list and fixed records as in the good one. The first 16 data records and
    the last are copies of its first one; the others hold zeros."""
    offsets = record_offsets(good)
    fixed = 102
    first = offsets[0]
    data = offsets[fixed] if len(offsets) > fixed else len(good)
    data_end = offsets[fixed + 1] if len(offsets) > fixed + 1 else len(good)
    total = fixed + records
    gap = good[78 + 8 * len(offsets):first]
    new_first = 78 + 8 * total + len(gap)
    head = bytearray(good[:78])
    head[76:78] = struct.pack(">H", total)
    for k in range(fixed):
        head += struct.pack(">I", offsets[k] - first + new_first) + good[78 + 8 * k + 4:78 + 8 * k + 8]
    new_data = new_first + (data - first)
    entry = b"\x40"
    for r in range(records):
        head += struct.pack(">I", new_data + r * apart) + entry + struct.pack(">I", 0x100000 + r)[1:]
    head += gap + good[first:data]
    # A database without records gives the smallest one: no sync header, the end mark.
    record = good[data:data_end] if data < data_end else b"\x00\xff\xff"
    with open(path, "wb") as f:
        f.write(head)
        for r in list(range(min(16, records))) + [records - 1]:
            f.seek(new_data + r * apart)
            f.write(record)
    os.truncate(path, new_data + records * apart)


def make(folder, good):
    """Writes the hostile files into folder (made from the bytes of a good database) and gives the cases."""
    os.makedirs(folder, exist_ok=True)
    offsets = record_offsets(good)
    into_header = bytearray(good)
    into_header[78 + 8 * 3:78 + 8 * 3 + 4] = struct.pack(">I", 40)
    cases = []

    def write(name, data):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    cases.append(Case("truncated", write("truncated.pdb", good[:offsets[-1] - 3]), "past the end of the file"))
    cases.append(Case("record list into the header", write("intoheader.pdb", bytes(into_header)),
                      "inside the header and record list"))
    sparse = write("sparse.pdb", good)
    os.truncate(sparse, 2 * 1024 ** 3)  # sparse: nothing more written
    cases.append(Case("2 GB sparse", sparse, "bytes, larger than a Corvalin database of"))
    fifo = os.path.join(folder, "fifo.pdb")
    os.mkfifo(fifo)
    cases.append(Case("FIFO", fifo, "is not a regular file (a device or a pipe)"))
    zero = os.path.join(folder, "devzero.pdb")
    os.symlink("/dev/zero", zero)
    cases.append(Case("link to /dev/zero", zero, "is not a regular file (a device or a pipe)"))
    directory = os.path.join(folder, "folder.pdb")
    os.mkdir(directory)
    cases.append(Case("directory", directory, "is a folder, not a file"))
    unreadable = write("unreadable.pdb", good)
    os.chmod(unreadable, 0)
    cases.append(Case("unreadable", unreadable, "may not be read (permission denied)",
                      skip="running as root, who reads any file" if os.geteuid() == 0 else None))
    cases.append(Case("name with a line break", write("line\nbreak.pdb", bytes(into_header)),
                      "inside the header and record list"))
    spread = os.path.join(folder, "spread.pdb")
    write_spread_records(spread, good, 64000, 45000)
    cases.append(Case("64,000 records 45,000 bytes apart", spread, "bytes after their fields, more than",
                      in_records=True))
    no_records = "the good database has no records" if len(offsets) <= 102 else None
    # Field 1 made a Check-Box in the layout: its values (the good database's texts) are not one byte.
    wrong_size = bytearray(good)
    wrong_size[offsets[0] + FIELD_DEFINITIONS_AT:offsets[0] + FIELD_DEFINITIONS_AT + 2] = struct.pack(">H", 5)
    cases.append(Case("a fixed-size field of the wrong size", write("wrongsize.pdb", bytes(wrong_size)),
                      "(Check-Box) holds", skip=no_records, in_records=True))
    layout = bytearray(good)
    layout[offsets[0]:offsets[1]] = b"\xff" * (offsets[1] - offsets[0])
    cases.append(Case("layout overwritten with 0xFF", write("layout.pdb", bytes(layout)),
                      "is damaged: its layout (record 0) gives field 1 the type -1"))
    return cases


def shortened_field(good, field, length):
    """The good database with field `field` (0-99, a Text field) declared `length` characters long in its
    layout (record 0), its records as they were: texts longer than the field says, as a field shortened
    after they were stored leaves them. No damage: every reader gives such a value whole, or says what it
    cut, so a reader gives the same values for this file as for the good one."""
    offsets = record_offsets(good)
    at = offsets[0] + 630 + 116 * field  # the field's definition: its type, then its length (big-endian)
    if struct.unpack(">h", good[at:at + 2])[0] != 1:
        raise ValueError(f"field {field} of the good database is no Text field")
    data = bytearray(good)
    data[at + 2:at + 4] = struct.pack(">h", length)
    return bytes(data)


class OddFile:
    """An odd database file that every program opens alike: with `records` data records, and the words
    of the one warning naming the file that opening gives ("" for none)."""

    def __init__(self, label, path, records, warning, skip=None):
        self.label = label
        self.path = path
        self.records = records
        self.warning = warning
        self.skip = skip

    @property
    def table(self):
        return os.path.basename(self.path)[:-4]


def file_records(data):
    """The records of a database file in list order as (attributes, unique id, bytes), and the bytes
    between the record list and the first record."""
    offsets = record_offsets(data)
    count = len(offsets)
    records = []
    for k in range(count):
        end = offsets[k + 1] if k + 1 < count else len(data)
        attributes = data[78 + 8 * k + 4]
        unique = struct.unpack(">I", data[78 + 8 * k + 4:82 + 8 * k + 4])[0] & 0xFFFFFF
        records.append((attributes, unique, bytes(data[offsets[k]:end])))
    first = offsets[0] if count else len(data)
    return records, bytes(data[78 + 8 * count:first])


def file_with_records(data, records, gap):
    """A database file of the header of `data` (its record count, and its application and sort blocks
    moved with the list) and these records, with `gap` between the list and the first record."""
    count = struct.unpack(">H", data[76:78])[0]
    head = bytearray(data[:78])
    head[76:78] = struct.pack(">H", len(records))
    moved = 8 * (len(records) - count)
    for at in (52, 56):  # the application and sort blocks' offsets
        offset = struct.unpack(">I", data[at:at + 4])[0]
        if offset:
            head[at:at + 4] = struct.pack(">I", offset + moved)
    offset = 78 + 8 * len(records) + len(gap)
    for attributes, unique, body in records:
        head += struct.pack(">I", offset) + bytes([attributes]) + struct.pack(">I", unique)[1:]
        offset += len(body)
    return bytes(head) + gap + b"".join(body for _, _, body in records)


def make_odd(folder, good):
    """Writes the odd files into folder (made from the bytes of a good database with records) and gives
    the cases: bytes after the last record's fields (40 and 5,000), every record marked deleted in the
    record list, two records of one unique id, a deleted-record log (record 101) without its header,
    every record padded to 200 bytes, a record of no bytes marked deleted, a record marked deleted without
    its sync header."""
    os.makedirs(folder, exist_ok=True)
    offsets = record_offsets(good)
    count = len(offsets)
    records = max(count - 102, 0)
    skip = "the good database has fewer than two records" if records < 2 else None

    def write(name, data):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    garbage = bytes((k * 7919 + 13) % 251 for k in range(5000))
    last = count - 1
    cases = [
        OddFile("40 bytes after the last record", write("trailing40.pdb", good + garbage[:40]), records,
                f"has 40 bytes after the fields of record {last:,}, which were left out", skip),
        OddFile("5,000 bytes after the last record", write("trailing.pdb", good + garbage), records,
                f"has 5,000 bytes after the fields of record {last:,}, which were left out", skip),
    ]
    deleted = bytearray(good)
    for k in range(102, count):
        deleted[78 + 8 * k + 4] = 0x80 | 0x40
    cases.append(OddFile("every record marked deleted", write("deleted.pdb", bytes(deleted)), 0,
                         f"has {records:,} records marked deleted, taken as deletions (not as records)", skip))
    two_ids = bytearray(good)
    for k in range(102, min(104, count)):
        two_ids[78 + 8 * k + 5:78 + 8 * k + 8] = b"\x12\x34\x56"
    cases.append(OddFile("two records of one unique id", write("twoids.pdb", bytes(two_ids)), records, "", skip))
    log = bytearray(good)
    log[offsets[101]] = 0  # its header byte
    cases.append(OddFile("a deleted-record log without its header", write("deletedlog.pdb", bytes(log)), records,
                         "has a damaged deleted-record log (record 101, ", skip))
    if skip:
        return cases
    listed, gap = file_records(good)
    # Zeros after the fields of every record shorter than 200 bytes, as a transfer tool pads them.
    padded, padded_records, padding = list(listed), [], 0
    for k in range(102, len(padded)):
        attributes, unique, body = padded[k]
        if len(body) < 200:
            padded_records.append(k)
            padding += 200 - len(body)
            padded[k] = (attributes, unique, body + bytes(200 - len(body)))
    if not padded_records:
        warning = ""
    elif len(padded_records) == 1:
        warning = f"has {padding:,} bytes after the fields of record {padded_records[0]:,}, which were left out"
    else:
        warning = (f"has {padding:,} bytes after the fields of {len(padded_records):,} records (the first record "
                   f"{padded_records[0]:,}), which were left out")
    cases.append(OddFile("every record padded to 200 bytes",
                         write("padded.pdb", file_with_records(good, padded, gap)), records, warning))
    empty = list(listed)
    empty.insert(103, (0x80 | 0x40, 0x654321, b""))
    cases.append(OddFile("a record of no bytes marked deleted",
                         write("deletedempty.pdb", file_with_records(good, empty, gap)), records,
                         "has 1 record marked deleted, taken as deletions (not as records)"))
    headerless = list(listed)
    attributes, unique, body = headerless[102]
    if len(body) >= 23 and body[0] == 22:
        body = b"\0" + body[23:]
    headerless[102] = (0x80 | 0x40, unique, body)
    cases.append(OddFile("a record marked deleted without its sync header",
                         write("deletedheaderless.pdb", file_with_records(good, headerless, gap)), records - 1,
                         "has 1 record marked deleted, taken as deletions (not as records)"))
    return cases


def snapshot(folder):
    """What the folder holds: every name with its kind, size and modification time."""
    state = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            st = os.lstat(path)
            state[os.path.relpath(path, folder)] = (st.st_mode, st.st_size, st.st_mtime_ns)
    return state


def children_peak_kb():
    return resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss


def children_cpu_seconds():
    """The processor time (user and system) of the child processes that have ended so far."""
    used = resource.getrusage(resource.RUSAGE_CHILDREN)
    return used.ru_utime + used.ru_stime


def run(command, env=None, timeout=30):
    """Runs a program on a hostile file: (exit code, standard output and error, its processor seconds,
    its peak memory so far in KB). The wall-clock timeout only guards against a hang (a read that waits
    on a pipe)."""
    before = children_cpu_seconds()
    try:
        done = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
        code, out = done.returncode, (done.stdout + done.stderr).decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        code, out = None, f"no answer within {timeout} s"
    return code, out, children_cpu_seconds() - before, children_peak_kb()


def program_env(work, **extra):
    """The environment of a program under test: no display, and its home, runtime and temporary folders,
    settings and registry store in `work`; `extra` adds or overrides variables."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    for name in ("home", "run", "tmp"):
        os.makedirs(os.path.join(work, name), mode=0o700, exist_ok=True)
    env.update(HOME=os.path.join(work, "home"), XDG_CONFIG_HOME=os.path.join(work, "home"),
               XDG_RUNTIME_DIR=os.path.join(work, "run"), TMPDIR=os.path.join(work, "tmp"),
               CORVALIN_SETTINGS_DIR=os.path.join(work, "settings"), CORVALIN_REGISTRY=os.path.join(work, "registry"))
    env.update(extra)
    return env
