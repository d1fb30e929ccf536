#!/usr/bin/env python3
"""Writes a bench board: the data files of an RA BBS with a Hudson message
base, at realistic sizes, for timing the nightly archive run.

  make_bench_board.py DIR [--message-mb 150] [--users 2000] [--seed 1]
  make_bench_board.py DIR --files SMALL LARGE [--large-mb 50] [--seed 1]
  make_bench_board.py DIR --real-files COUNT [--seed 1]

Layout (every name a DOS 8.3 name):
  DIR/RA/*.RA                 the ten system files
  DIR/RA/USERS*.BBS           the user base, 1,000-byte user records
  DIR/RA/MSGBASE/*.BBS        the Hudson message base; MSGTXT.BBS holds the
                              text in 256-byte records (a length byte and
                              255 bytes), about --message-mb megabytes
  DIR/RA/FDB/IDX/*.IDX, HDR/*.HDR, TXT/*.TXT
                              the file database, one of each per file area

With --files, only a folder of files for one wildcard add, as a file
database or a download area holds them:
  DIR/FILES/F0000001.TXT ...  SMALL text files of 200 to 12,000 bytes
  DIR/FILES/BIG00001.BBS ...  LARGE message texts of --large-mb megabytes

With --real-files, three folders for three wildcard adds of real
material, as a file database's areas hold it: COUNT files of 2 to 10 KB
(about 6 KB) cut from this machine's manual pages, package changelogs and
shared libraries, in turn:
  DIR/FDB/IDX/R0000001.DAT ..., DIR/FDB/HDR/..., DIR/FDB/TXT/...

The same seed gives the same board, byte for byte (with --real-files, on
a machine with the same packages).
"""

import argparse
import glob
import gzip
import os
import random
import struct

COMMON_WORDS = """the of and to a in is it you that he was for on are with as
I his they be at one have this from or had by hot word but what some we can
out other were all there when up use your how said an each she which do their
time if will way about many then them write would like so these her long make
thing see him two has look more day could go come did number sound no most
people my over know water than call first who may down side been now find any
new work part take get place made live where after back little only round man
year came show every good me give our under name very through just form
sentence great think say help low line differ turn cause much mean before move
right boy old too same tell does set three want air well also play small end
put home read hand port large spell add even land here must big high such
follow act why ask men change went light kind off need house picture try us
again animal point mother world near build self earth father head stand own
page should country found answer school grow study still learn plant cover
food sun four between state keep eye never last let thought city tree cross
farm hard start might story saw far sea draw left late run don't while press
close night real life few north open seem together next white children begin
got walk example ease paper group always music those both mark often letter
until mile river car feet care second book carry took science eat room friend
began idea fish mountain stop once base hear horse cut sure watch color face
wood main enough plain girl usual young ready above ever red list though feel
talk bird soon body dog family direct pose leave song measure door product
black short numeral class wind question happen complete ship area half rock
order fire south problem piece told knew pass since top whole king space heard
best hour better true during hundred five remember step early hold west ground
interest reach fast verb sing listen six table travel less morning ten simple
several vowel toward war lay against pattern slow center love person money
serve appear road map rain rule govern pull cold notice voice unit power town
fine certain fly fall lead cry dark machine note wait plan figure star box noun
field rest correct able pound done beauty drive stood contain front teach week
final gave green oh quick develop ocean warm free minute strong special mind
behind clear tail produce fact street inch multiply nothing course stay wheel
full force blue object decide surface deep moon island foot system busy test
record boat common gold possible plane stead dry wonder laugh thousand ago ran
check game shape equate miss brought heat snow tire bring yes distant fill
east paint language among""".split()

BBS_WORDS = """sysop modem baud upload download file area message echo netmail
fidonet node point zone door game bulletin board caller user password ratio
zmodem ymodem xmodem kermit archive zip arj lzh pkzip unzip shareware freeware
virus scanner mailer frontend binkley frontdoor squish hudson jam quickbbs
remoteaccess config utility patch beta release version registered keyword
nodelist echomail tosser packet crash hold poll event script ansi avatar
terminal telix procomm qmodem uart fossil irq com1 com2 v32bis v42bis mnp
14400 2400 9600 hst dual standard usr hayes init string reply quote origin
tagline moderator rules flame offtopic thanks anybody help please question
problem install setup running works fine crashes locks error message log""".split()

SYLLABLES = "ba be bi bo bu ka ke ki ko ku la le li lo lu ma me mi mo mu na ne ni no nu ra re ri ro ru sa se si so su ta te ti to tu va ve vi vo vu".split()


def vocabulary(rng):
    words = list(dict.fromkeys(COMMON_WORDS + BBS_WORDS))
    rare = set(words)
    while len(words) < 4000:
        word = "".join(rng.choice(SYLLABLES) for _ in range(rng.randint(2, 4)))
        if word not in rare:
            rare.add(word)
            words.append(word)
    # Zipf: the k-th word about 1/k as often as the first.
    weights = [1.0 / (k + 1) for k in range(len(words))]
    cumulative = []
    total = 0.0
    for weight in weights:
        total += weight
        cumulative.append(total)
    return words, cumulative


class Writer:
    """English-like text: sentences, paragraphs, quoted lines, tear lines."""

    def __init__(self, rng):
        self.rng = rng
        self.words, self.cumulative = vocabulary(rng)
        self.names = [w.capitalize() + " " + v.capitalize()
                      for w, v in zip(rng.sample(self.words[200:], 300),
                                      rng.sample(self.words[200:], 300))]

    def sentence(self):
        count = self.rng.randint(4, 18)
        words = self.rng.choices(self.words, cum_weights=self.cumulative,
                                 k=count)
        words[0] = words[0].capitalize()
        return " ".join(words) + self.rng.choice(".....?!")

    def paragraph(self, width=72):
        text = " ".join(self.sentence() for _ in range(self.rng.randint(1, 5)))
        lines, line = [], ""
        for word in text.split(" "):
            if line and len(line) + 1 + len(word) > width:
                lines.append(line)
                line = word
            else:
                line = word if not line else line + " " + word
        lines.append(line)
        return lines

    def message(self, to_name, from_name):
        rng = self.rng
        lines = ["Hello " + to_name.split()[0] + "!", ""]
        for _ in range(rng.randint(1, 6)):
            if rng.random() < 0.3:
                initials = "".join(p[0] for p in to_name.split())
                lines += [" " + initials + "> " + q for q in self.paragraph(60)]
                lines.append("")
            lines += self.paragraph()
            lines.append("")
        lines += ["Regards, " + from_name.split()[0], "",
                  "--- RemoteAccess 2.50",
                  " * Origin: " + rng.choice(self.names) + "'s BBS (1:"
                  + str(rng.randint(100, 399)) + "/" + str(rng.randint(1, 999))
                  + ")"]
        return "\r".join(lines) + "\r"


def pascal(text, size):
    data = text.encode("cp437", "replace")[:size]
    return bytes([len(data)]) + data + b"\0" * (size - len(data))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


def records(count, make):
    return b"".join(make(i) for i in range(count))


def system_files(ra, rng, writer):
    def area(i, size):
        return (pascal(writer.sentence()[:40], 40) + struct.pack(
            "<HHBB", i + 1, rng.randint(0, 255), rng.randint(0, 3),
            rng.randint(0, 1)) + pascal("C:\\RA\\FILES\\AREA" + str(i + 1), 60)
                + bytes(rng.getrandbits(8) if rng.random() < 0.1 else 0
                        for _ in range(size - 107)))

    write(os.path.join(ra, "CONFIG.RA"),
          pascal("C:\\RA\\", 60) + pascal("C:\\RA\\MSGBASE\\", 60)
          + pascal(writer.names[0] + "'s BBS", 60)
          + bytes(rng.getrandbits(8) if rng.random() < 0.2 else 0
                  for _ in range(9870 - 183)))
    write(os.path.join(ra, "FILES.RA"), records(200, lambda i: area(i, 896)))
    write(os.path.join(ra, "MESSAGES.RA"), records(200, lambda i: area(i, 919)))
    write(os.path.join(ra, "FGROUPS.RA"), records(255, lambda i: area(i, 285)))
    write(os.path.join(ra, "MGROUPS.RA"), records(255, lambda i: area(i, 285)))
    write(os.path.join(ra, "PROTOCOL.RA"),
          records(15, lambda i: pascal(rng.choice(BBS_WORDS), 15)
                  + pascal("C:\\PROT\\" + rng.choice(BBS_WORDS) + ".EXE", 80)
                  + pascal("-s " + rng.choice(BBS_WORDS) + " *P *B *F", 80)
                  + bytes(29)))
    write(os.path.join(ra, "MODEM.RA"),
          pascal("ATZ|", 70) + pascal("ATS0=1M0|", 70) + bytes(1400))
    write(os.path.join(ra, "LANGUAGE.RA"),
          records(10, lambda i: pascal(rng.choice(COMMON_WORDS).capitalize(),
                                       20) + pascal("C:\\RA\\TXT\\", 60)
                  + bytes(230)))
    write(os.path.join(ra, "LIMITS.RA"),
          records(50, lambda i: struct.pack("<HHHHHH", i * 10, 60 + i,
                                            1000 * i, 10, 0, 0) + bytes(88)))
    write(os.path.join(ra, "EVENTS.RA"),
          records(20, lambda i: struct.pack("<BBBB", rng.randint(0, 1),
                                            rng.randint(0, 23),
                                            rng.randint(0, 59), 127)
                  + bytes(46)))


def user_base(ra, rng, writer, users):
    def user(i):
        name = writer.names[i % len(writer.names)] + " " + str(i)
        return (pascal(name, 35) + pascal(writer.names[i % 300].split()[0], 35)
                + pascal(rng.choice(writer.words[:400]).capitalize() + ", "
                         + rng.choice(["CA", "NY", "TX", "OR", "WA"]), 25)
                + pascal("(555) " + str(rng.randint(100, 999)) + "-"
                         + str(rng.randint(1000, 9999)), 15)
                + struct.pack("<IIHHHHI", rng.getrandbits(32),
                              rng.getrandbits(32), rng.randint(0, 9999),
                              rng.randint(0, 999), rng.randint(0, 500),
                              rng.randint(0, 300), rng.getrandbits(20))
                + pascal("%02d-%02d-9%d" % (rng.randint(1, 12),
                                            rng.randint(1, 28),
                                            rng.randint(0, 4)), 8)
                + bytes(1000 - 35 - 1 - 35 - 1 - 25 - 1 - 15 - 1 - 20 - 9))

    write(os.path.join(ra, "USERS.BBS"), records(users, user))
    write(os.path.join(ra, "USERSIDX.BBS"),
          records(users, lambda i: struct.pack("<II", rng.getrandbits(32),
                                               rng.getrandbits(32))))
    write(os.path.join(ra, "USERSXI.BBS"),
          records(users, lambda i: pascal(writer.sentence()[:60], 60)
                  + bytes(139)))


def message_base(base, rng, writer, message_mb, users):
    os.makedirs(base, exist_ok=True)
    target = message_mb * 1000 * 1000
    headers, index, to_index = [], [], []
    record = 0
    number = 0
    with open(os.path.join(base, "MSGTXT.BBS"), "wb") as text_file:
        while record * 256 < target:
            number += 1
            to_name = rng.choice(writer.names)
            from_name = rng.choice(writer.names)
            body = writer.message(to_name, from_name).encode("cp437",
                                                             "replace")
            blocks = [body[i:i + 255] for i in range(0, len(body), 255)]
            text_file.write(b"".join(
                bytes([len(b)]) + b + b"\0" * (255 - len(b)) for b in blocks))
            board = rng.randint(1, 200)
            # The 16-bit fields wrap: a real Hudson base stops far earlier.
            headers.append(struct.pack("<HHHHHHHHHBB", number & 0xFFFF, 0, 0,
                                       0, record & 0xFFFF, len(blocks), 0, 0,
                                       0, 0, board)
                           + pascal("%02d-%02d-94" % (rng.randint(1, 12),
                                                      rng.randint(1, 28)), 8)
                           + pascal("%02d:%02d" % (rng.randint(0, 23),
                                                   rng.randint(0, 59)), 5)
                           + pascal(to_name, 35) + pascal(from_name, 35)
                           + pascal(writer.sentence()[:72], 72))
            index.append(struct.pack("<HB", number & 0xFFFF, board))
            to_index.append(pascal(to_name, 35))
            record += len(blocks)
    write(os.path.join(base, "MSGHDR.BBS"), b"".join(headers))
    write(os.path.join(base, "MSGIDX.BBS"), b"".join(index))
    write(os.path.join(base, "MSGTOIDX.BBS"), b"".join(to_index))
    write(os.path.join(base, "MSGINFO.BBS"),
          struct.pack("<HHH", 1, number & 0xFFFF, number & 0xFFFF)
          + bytes(400))
    write(os.path.join(base, "LASTREAD.BBS"),
          records(users, lambda i: struct.pack(
              "<200H", *(rng.randint(0, 1) * rng.randint(0, number & 0xFFFF)
                         for _ in range(200)))))
    write(os.path.join(base, "NETMAIL.BBS"),
          "\r\n".join(writer.message(rng.choice(writer.names),
                                     rng.choice(writer.names))
                      for _ in range(20)).encode("cp437", "replace"))


def file_database(fdb, rng, writer, areas=60, files=150):
    for area in range(1, areas + 1):
        idx, hdr, txt = [], [], []
        offset = 0
        for n in range(rng.randint(files // 3, files)):
            name = (rng.choice(BBS_WORDS)[:5] + str(rng.randint(10, 999))
                    ).upper()[:8] + "." + rng.choice(["ZIP", "ARJ", "LZH",
                                                      "EXE", "TXT"])
            description = " ".join(writer.paragraph(45)[:rng.randint(1, 4)])
            data = description.encode("cp437", "replace")
            idx.append(pascal(name, 12) + struct.pack("<I", n))
            hdr.append(pascal(name, 12) + struct.pack(
                "<IIIHHI", offset, len(data), rng.randint(1000, 2000000),
                rng.randint(0, 999), rng.randint(0, 99), rng.getrandbits(32))
                       + pascal(rng.choice(writer.names), 35) + bytes(12))
            txt.append(data)
            offset += len(data)
        stem = "AREA%d" % area
        write(os.path.join(fdb, "IDX", stem + ".IDX"), b"".join(idx))
        write(os.path.join(fdb, "HDR", stem + ".HDR"), b"".join(hdr))
        write(os.path.join(fdb, "TXT", stem + ".TXT"), b"".join(txt))


def file_collection(files, rng, writer, small, large, large_mb):
    os.makedirs(files, exist_ok=True)
    for n in range(1, small + 1):
        size = rng.randint(200, 12000)
        text, length = [], 0
        while length < size:
            line = " ".join(writer.paragraph(70)) + "\r\n"
            text.append(line)
            length += len(line)
        write(os.path.join(files, "F%07d.TXT" % n),
              "".join(text)[:size].encode("cp437", "replace"))
    for n in range(1, large + 1):
        message_base(os.path.join(files, "big"), rng, writer, large_mb, 10)
        os.rename(os.path.join(files, "big", "MSGTXT.BBS"),
                  os.path.join(files, "BIG%05d.BBS" % n))
        for name in os.listdir(os.path.join(files, "big")):
            os.remove(os.path.join(files, "big", name))
        os.rmdir(os.path.join(files, "big"))


def real_sources():
    """Manual pages, changelogs and shared libraries, each list sorted."""
    kinds = [sorted(glob.glob("/usr/share/man/man*/*.gz")),
             sorted(glob.glob("/usr/share/doc/*/changelog*.gz")),
             sorted(glob.glob("/usr/lib/x86_64-linux-gnu/*.so*"))]
    return [k for k in kinds if k]


def read_real(path):
    try:
        if path.endswith(".gz"):
            with gzip.open(path) as f:
                return f.read(4 << 20)
        with open(path, "rb") as f:
            return f.read(4 << 20)
    except (OSError, EOFError):
        return b""


def real_files(fdb, rng, count):
    folders = [os.path.join(fdb, name) for name in ("IDX", "HDR", "TXT")]
    for folder in folders:
        os.makedirs(folder, exist_ok=True)
    kinds = real_sources()
    made = 0
    while made < count:
        kind = kinds[made % len(kinds)]
        data = read_real(kind[rng.randrange(len(kind))])
        if len(data) < 2048:
            continue
        size = min(len(data), rng.randint(2048, 10240))
        at = rng.randrange(len(data) - size + 1)
        made += 1
        write(os.path.join(folders[made % 3], "R%07d.DAT" % made),
              data[at:at + size])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("directory")
    parser.add_argument("--message-mb", type=int, default=150)
    parser.add_argument("--users", type=int, default=2000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--files", type=int, nargs=2, metavar=("SMALL", "LARGE"))
    parser.add_argument("--large-mb", type=int, default=50)
    parser.add_argument("--real-files", type=int, metavar="COUNT")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    if args.real_files:
        real_files(os.path.join(args.directory, "FDB"), rng, args.real_files)
        return
    writer = Writer(rng)
    if args.files:
        file_collection(os.path.join(args.directory, "FILES"), rng, writer,
                        args.files[0], args.files[1], args.large_mb)
        return
    ra = os.path.join(args.directory, "RA")
    system_files(ra, rng, writer)
    user_base(ra, rng, writer, args.users)
    message_base(os.path.join(ra, "MSGBASE"), rng, writer, args.message_mb,
                 args.users)
    file_database(os.path.join(ra, "FDB"), rng, writer)


if __name__ == "__main__":
    main()
