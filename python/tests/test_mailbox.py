# SPDX-License-Identifier: LGPL-2.1-or-later
"""Mailboxes and JSON in the quorvel module: read_mbox, read_maildir, to_dict."""
import errno
import io
import json
import os
import pathlib

import pytest

quorvel = pytest.importorskip("quorvel")

DATA = pathlib.Path(os.environ.get("QUORVEL_TEST_DATA", pathlib.Path(__file__).parents[2] / "tests" / "data"))
MBOX = DATA / "cli" / "three-messages.mbox"
MAILDIR = DATA / "cli" / "maildir"


def test_read_mbox_from_path_and_file():
    raw = MBOX.read_bytes()
    by_path = list(quorvel.read_mbox(MBOX))
    with open(MBOX, "rb") as f:
        by_file = list(quorvel.read_mbox(f))
    by_bytes_io = list(quorvel.read_mbox(io.BytesIO(raw)))
    for messages in (by_path, by_file, by_bytes_io):
        assert [m.subject for m in messages] == ["first", "zwölf", "third"]
        assert [m.from_line.split()[1] for m in messages] == ["one@example.org", "two@example.org",
                                                              "three@example.org"]
    for message in by_path:
        # The offset is that of the message's first byte, after its "From " line.
        assert raw[message.offset:].startswith(b"From: ")
        assert raw[:message.offset].endswith(message.from_line.encode() + b"\n")


@pytest.mark.parametrize("workers", [2, 5])
def test_read_mbox_with_workers_keeps_the_order(workers):
    # More messages than one read-ahead of two workers (16), fewer than five's.
    raw = MBOX.read_bytes() * 7
    alone = [(m.offset, m.subject, m.as_bytes()) for m in quorvel.read_mbox(io.BytesIO(raw))]
    together = [(m.offset, m.subject, m.as_bytes()) for m in quorvel.read_mbox(io.BytesIO(raw), workers=workers)]
    assert len(alone) == 21
    assert together == alone
    with pytest.raises(ValueError, match="workers"):
        quorvel.read_mbox(MBOX, workers=0)
    with pytest.raises(ValueError, match="From "):
        list(quorvel.read_mbox(io.BytesIO(b"Subject: not an mbox\n\nx\n"), workers=workers))


def bodies(message):
    return [(part.text() if part.content_type.startswith("text/") else part.decoded())
            for part in message.walk() if not part.parts]


@pytest.mark.parametrize("workers", [1, 3])
def test_readers_decoding_with_the_parse_give_the_same_bodies(workers):
    raw = MBOX.read_bytes() * 3
    lazy = [bodies(m) for m in quorvel.read_mbox(io.BytesIO(raw), workers=workers)]
    eager = [bodies(m) for m in quorvel.read_mbox(io.BytesIO(raw), workers=workers, decode=True)]
    assert eager == lazy and len(eager) == 9
    assert ([bodies(m) for m in quorvel.read_maildir(MAILDIR, decode=True)]
            == [bodies(m) for m in quorvel.read_maildir(MAILDIR)])


def test_read_mbox_crlf_and_mboxrd():
    crlf = (DATA / "cli" / "three-messages-crlf.mbox").read_bytes()
    assert [m.subject for m in quorvel.read_mbox(io.BytesIO(crlf))] == ["first", "zwölf", "third"]
    plain = next(iter(quorvel.read_mbox(MBOX)))
    unquoted = next(iter(quorvel.read_mbox(MBOX, mboxrd=True)))
    assert b">From the start" in plain.decoded()
    assert b"\nFrom the start" in unquoted.decoded()


@pytest.mark.parametrize("name", ["three-messages.mbox", "three-messages-crlf.mbox"])
def test_read_mbox_ranges_give_every_message_once(name):
    """Cut at every byte, the ranges of a path and of a file object give the
    messages of the whole, once each, with their offsets in the whole."""
    path = DATA / "cli" / name
    raw = path.read_bytes()
    whole = [(m.offset, m.from_line, m.as_bytes()) for m in quorvel.read_mbox(path)]
    assert len(whole) == 3
    for cut in range(len(raw) + 1):
        for source in (lambda: path, lambda: io.BytesIO(raw)):
            pieces = list(quorvel.read_mbox(source(), end=cut)) + list(quorvel.read_mbox(source(), start=cut))
            assert [(m.offset, m.from_line, m.as_bytes()) for m in pieces] == whole, cut


def test_read_mbox_range_arguments():
    with pytest.raises(ValueError, match="not negative"):
        quorvel.read_mbox(MBOX, start=-1)
    with pytest.raises(ValueError, match="not negative"):
        quorvel.read_mbox(MBOX, end=-5)
    assert list(quorvel.read_mbox(MBOX, start=10, end=10)) == []
    # Only the range that begins the file checks that it is an mbox.
    junk = b"Subject: not an mbox\n\nx\n"
    assert [m.subject for m in quorvel.read_mbox(io.BytesIO(junk + MBOX.read_bytes()), start=1)] == [
        "first", "zwölf", "third"]


def test_read_mbox_errors():
    with pytest.raises(FileNotFoundError, match="no-such.mbox"):
        quorvel.read_mbox("/nonexistent/no-such.mbox")
    with pytest.raises(TypeError, match="path or a binary file"):
        quorvel.read_mbox(42)
    with pytest.raises(ValueError, match="From "):
        list(quorvel.read_mbox(io.BytesIO(b"Subject: not an mbox\n\nx\n")))
    with pytest.raises(TypeError, match="binary"):
        list(quorvel.read_mbox(io.StringIO("From x\n")))


def test_read_maildir():
    messages = list(quorvel.read_maildir(MAILDIR))
    assert len(messages) == 2
    seen = [m for m in messages if not m.is_new]
    assert len(seen) == 1 and seen[0].flags == "S"
    assert all(m.path.startswith(str(MAILDIR)) for m in messages)
    assert all(m.subject for m in messages)
    with pytest.raises(FileNotFoundError):
        quorvel.read_maildir("/nonexistent/maildir")


def test_to_dict_and_json_agree():
    message = next(iter(quorvel.read_mbox(MBOX)))
    as_dict = message.to_dict()
    assert as_dict == json.loads(message.to_json())
    assert as_dict["schema"] == 1
    assert as_dict["message"]["subject"] == "first"
    assert as_dict["mailboxOffset"] == message.offset
    with_text = message.to_dict(include_text=True, source="inbox")
    assert with_text["source"] == "inbox"
    assert "first body" in json.dumps(with_text)


def test_to_dict_keeps_bytes_that_are_not_utf8():
    message = quorvel.parse(b"Subject: x\nContent-Type: application/octet-stream\n\n\xff\xfe\n")
    assert message.decoded() == b"\xff\xfe\n"
    json.dumps(message.to_dict(include_text=True))  # always valid JSON


def test_warnings():
    message = quorvel.parse(b"Content-Type: multipart/mixed; boundary=b\n\n--b\n\nopen part\n")
    codes = [w[0] for part in message.walk() for w in part.warnings]
    assert "unclosed-multipart" in codes
    assert quorvel.parse(b"Subject: fine\n\nbody\n").warnings == []


@pytest.mark.parametrize("data", [
    b"Content-Type: multipart/mixed; boundary=b\n\n--b\nTo: a@, b@example.com\n\nopen\n",
    b"From: =?x-no-such?q?a?= <a@example.com>\nContent-Type: message/rfc822\n\n"
    b"Subject: =?utf-8?q?cut\nContent-Transfer-Encoding: base64\n\n!!!\n",
])
def test_warnings_read_later_are_those_collected(data):
    # Without warnings=True the first use reads them in a second parse.
    eager = quorvel.parse(data, warnings=True)
    lazy = quorvel.parse(data)
    assert [p.warnings for p in lazy.walk()] == [p.warnings for p in eager.walk()]
    assert any(p.warnings for p in eager.walk())
    assert lazy.to_dict() == eager.to_dict()


def _maildir(tmp_path, names):
    root = os.fsencode(tmp_path / "md")
    for sub in (b"cur", b"new", b"tmp"):
        os.makedirs(os.path.join(root, sub))
    for i, name in enumerate(names):
        with open(os.path.join(root, b"cur", name), "wb") as f:
            f.write(b"Subject: m%d\n\nbody\n" % i)
    return root


@pytest.mark.parametrize("kind", ["str", "bytes", "pathlike"])
def test_read_maildir_keeps_names_that_are_not_utf8(tmp_path, kind):
    root = _maildir(tmp_path, [b"a\xff\xfe.eml", b"b.eml"])
    path = {"str": os.fsdecode(root), "bytes": root, "pathlike": pathlib.Path(os.fsdecode(root))}[kind]
    messages = list(quorvel.read_maildir(path))
    assert [m.subject for m in messages] == ["m0", "m1"]
    for message in messages:
        assert isinstance(message.path, bytes if kind == "bytes" else str)
        with open(message.path, "rb") as f:  # the name opens the file
            assert f.read().startswith(b"Subject: ")
    assert os.fsencode(messages[0].path) == os.path.join(root, b"cur", b"a\xff\xfe.eml")
    assert [os.fsencode(p) for p, _, _ in quorvel.list_maildir(path)] == [
        os.path.join(root, b"cur", n) for n in (b"a\xff\xfe.eml", b"b.eml")]
    with open(os.path.join(root, b"cur", b"a\xff\xfe.eml"), "rb") as f:
        raw = f.read()
    mbox = os.path.join(os.fsencode(tmp_path), b"\xffbox")
    with open(mbox, "wb") as f:
        f.write(b"From a\n" + raw)
    by_bytes = list(quorvel.read_mbox(mbox))
    assert by_bytes[0].subject == "m0" and by_bytes[0].path == mbox


def test_read_maildir_reports_unreadable_files(tmp_path):
    root = _maildir(tmp_path, [b"%d.eml" % i for i in range(1, 10)])
    # A link to nothing is left out by the listing; a file removed after it
    # and one past max_size are what cannot be read.
    iterator = quorvel.read_maildir(root, max_size=100)
    os.remove(os.path.join(root, b"cur", b"4.eml"))
    with open(os.path.join(root, b"cur", b"6.eml"), "ab") as f:
        f.write(b"x" * 200)
    seen = []
    with pytest.raises(FileNotFoundError) as raised:
        for message in iterator:
            seen.append(message.subject)
    # Every readable message came before the error, which names the file.
    assert seen == ["m0", "m1", "m2", "m4", "m6", "m7", "m8"]
    assert raised.value.errno == errno.ENOENT
    assert raised.value.filename == os.path.join(root, b"cur", b"4.eml")
    assert "1 more" in raised.value.strerror

    with pytest.warns(RuntimeWarning) as warned:
        assert len(list(quorvel.read_maildir(root, errors="warn", max_size=100))) == 7
    # 4.eml is gone from the listing now; 6.eml is still too large.
    assert [str(w.message).count("max_size") for w in warned] == [1]
    assert len(list(quorvel.read_maildir(root, errors="skip", max_size=100))) == 7
    with pytest.raises(ValueError):
        quorvel.read_maildir(root, errors="ignore")


def test_read_mbox_raises_when_the_file_shrinks(tmp_path):
    path = tmp_path / "shrinking.mbox"
    path.write_bytes((b"From a\nSubject: s\n\n" + b"x" * 1000 + b"\n") * 4000)
    iterator = quorvel.read_mbox(path)
    next(iterator)
    os.truncate(path, 1500000)
    with pytest.raises(ValueError, match="the file shrank while it was read"):
        for _ in iterator:
            pass


def test_read_mbox_max_size(tmp_path):
    raw = b"From a\nSubject: one\n\nx\nFrom b\nSubject: big\n\n" + b"y" * 5000 + b"\nFrom c\nSubject: three\n\nz\n"
    iterator = quorvel.read_mbox(io.BytesIO(raw), max_size=1000)
    assert next(iterator).subject == "one"
    with pytest.raises(ValueError, match="larger than max_size"):
        next(iterator)
    assert next(iterator).subject == "three"
    assert [m.subject for m in quorvel.read_mbox(io.BytesIO(raw), max_size=None)] == ["one", "big", "three"]
