# SPDX-License-Identifier: LGPL-2.1-or-later
"""The message API of the quorvel module: parsing, headers, the tree, bodies."""
import datetime
import json
import os
import pathlib
import threading

import pytest

quorvel = pytest.importorskip("quorvel")

DATA = pathlib.Path(os.environ.get("QUORVEL_TEST_DATA", pathlib.Path(__file__).parents[2] / "tests" / "data"))
SAMPLE = pathlib.Path(__file__).parents[2] / "examples" / "sample.eml"

MIXED = (
    b"From: =?utf-8?q?J=C3=B6rg?= <joerg@example.org>\n"
    b"To: Ann <ann@example.com>, bob@example.net\n"
    b"Cc: \"Doe, Jane\" <jane@example.com>\n"
    b"Subject: =?iso-8859-1?q?Gr=FC=DFe?= aus Bern\n"
    b"Date: Tue, 22 Dec 2026 10:15:00 +0100\n"
    b"Message-ID: <abc.123@example.org>\n"
    b"MIME-Version: 1.0\n"
    b"Content-Type: multipart/mixed; boundary=\"b1\"\n"
    b"\n"
    b"--b1\n"
    b"Content-Type: text/plain; charset=utf-8\n"
    b"Content-Transfer-Encoding: quoted-printable\n"
    b"\n"
    b"Gr=C3=BC=C3=9Fe\n"
    b"--b1\n"
    b"Content-Type: application/octet-stream; name=\"data.bin\"\n"
    b"Content-Disposition: attachment; filename=\"data.bin\"\n"
    b"Content-Transfer-Encoding: base64\n"
    b"\n"
    b"AAECAwQF/w==\n"
    b"--b1\n"
    b"Content-Type: message/rfc822\n"
    b"\n"
    b"Subject: inner\n"
    b"From: inner@example.org\n"
    b"\n"
    b"inner body\n"
    b"--b1--\n"
)


@pytest.fixture(scope="module")
def mixed():
    return quorvel.parse(MIXED)


def test_internationalised_addresses():
    # UTF-8 in the addr-spec (RFC 6532) comes out as text, not as U+FFFD.
    message = quorvel.parse(
        "From: Jörg <jörg@bücher.example>\nTo: €@example.org\nMessage-ID: <café.1@example.org>\n\nbody\n"
        .encode())
    assert message.from_ == [("Jörg", "jörg@bücher.example")]
    assert message.to == [("", "€@example.org")]
    assert message.message_id == "café.1@example.org"


def test_top_headers(mixed):
    assert isinstance(mixed, quorvel.Message)
    assert mixed.subject == "Grüße aus Bern"
    assert mixed.from_ == [("Jörg", "joerg@example.org")]
    assert mixed.to == [("Ann", "ann@example.com"), ("", "bob@example.net")]
    assert mixed.cc == [("Doe, Jane", "jane@example.com")]
    assert mixed.message_id == "abc.123@example.org"
    assert mixed.date == datetime.datetime(2026, 12, 22, 9, 15, tzinfo=datetime.timezone.utc)
    assert mixed.date.utcoffset() == datetime.timedelta(hours=1)
    assert mixed.content_type == "multipart/mixed"
    assert ("Subject", "Grüße aus Bern") in mixed.headers
    assert [name for name, _ in mixed.headers][:3] == ["From", "To", "Cc"]


def test_headers_that_cannot_be_read_are_given_as_they_stand():
    message = quorvel.parse(
        b"From someone Sat Jan  3 01:05:34 1996\n"
        b"Return-Path: <nsb>\n"
        b"Date: Whenever\n"
        b"Message-Id: MSG961029151201#15@server1\n"
        b"Subject: =?utf-8?q?caf=C3=A9?=\n"
        b"\n"
        b"body\n"
    )
    assert message.headers[:4] == [
        ("Return-Path", "<nsb>"),
        ("Date", "Whenever"),
        ("Message-ID", "MSG961029151201#15@server1"),
        ("Subject", "café"),
    ]
    assert message.date is None and message.message_id is None


def test_tree_and_bodies(mixed):
    text, attachment, wrapped = mixed.parts
    assert text.content_type == "text/plain"
    # The LF before a delimiter line belongs to the delimiter (RFC 2046 5.1.1).
    assert text.decoded() == "Grüße".encode()
    assert attachment.filename == "data.bin"
    assert attachment.decoded() == b"\x00\x01\x02\x03\x04\x05\xff"
    assert wrapped.content_type == "message/rfc822"
    (inner,) = wrapped.parts
    assert isinstance(inner, quorvel.Message)
    assert inner.subject == "inner"
    assert inner.from_ == [("", "inner@example.org")]
    types = [part.content_type for part in mixed.walk()]
    assert types == ["multipart/mixed", "text/plain", "application/octet-stream", "message/rfc822", "text/plain"]
    # The encapsulated message counts as an attachment too, without a name.
    assert [part.filename for part in mixed.attachments()] == ["data.bin", None]
    assert mixed.text() == "Grüße"


def test_sizes(mixed):
    data = b"Subject: x\n\nbody\n"
    message = quorvel.parse(data)
    assert message.size == len(b"body\n")
    # The head and the body; the empty line between them is neither.
    assert message.storage_size == len(data) - 1
    message["X-New"] = "1"
    assert message.storage_size == len(data) - 1 + len(b"X-New: 1\n")
    text, attachment, wrapped = mixed.parts
    assert text.size == len(b"Gr=C3=BC=C3=9Fe")
    # A base64 part counts the most its base64 form takes: 16 characters and a line end.
    assert attachment.size == 17
    assert mixed.size == 0 and wrapped.size == 0
    assert mixed.storage_size == sum(part.storage_size for part in mixed.parts) + len(
        MIXED[: MIXED.index(b"\n\n") + 1])


def test_missing_values_are_none():
    message = quorvel.parse(b"X-Other: 1\n\nbody\n")
    assert message.subject is None
    assert message.date is None
    assert message.message_id is None
    assert message.filename is None
    assert message.from_ == [] and message.to == [] and message.cc == []
    assert message.content_type == "text/plain"
    assert message.parts == []
    assert message.decoded() == b"body\n"
    assert message.text() == "body"  # text() leaves out the final line break


def test_unreadable_date_is_none():
    assert quorvel.parse(b"Date: not a date at all\n\nx\n").date is None


@pytest.mark.parametrize("data", [MIXED, MIXED.replace(b"\n", b"\r\n")], ids=["lf", "crlf"])
def test_crlf_and_lf_read_alike(data):
    message = quorvel.parse(data)
    assert message.subject == "Grüße aus Bern"
    assert message.parts[1].decoded() == b"\x00\x01\x02\x03\x04\x05\xff"
    assert message.as_bytes() == MIXED
    assert message.as_bytes(crlf=True) == MIXED.replace(b"\n", b"\r\n")


@pytest.mark.parametrize("kind", [bytes, bytearray, memoryview], ids=lambda k: k.__name__)
def test_bytes_like_arguments(kind):
    assert quorvel.parse(kind(b"Subject: hi\n\nx\n")).subject == "hi"


@pytest.mark.parametrize("value, message", [
    ("Subject: text\n\n", "needs bytes, not str"),
    (42, "needs a bytes-like object, not int"),
    (None, "needs a bytes-like object, not NoneType"),
])
def test_wrong_argument_types(value, message):
    with pytest.raises(TypeError, match=message):
        quorvel.parse(value)


def test_bytes_that_are_not_utf8():
    message = quorvel.parse(b"Subject: caf\xe9\nContent-Type: text/plain; charset=iso-8859-1\n\ncaf\xe9\n")
    assert message.subject == "café"
    assert message.decoded() == b"caf\xe9\n"
    assert message.text() == "café"
    assert message.as_bytes() == b"Subject: caf\xe9\nContent-Type: text/plain; charset=iso-8859-1\n\ncaf\xe9\n"


def test_hostile_message_is_read():
    deep = b"".join(b"Content-Type: multipart/mixed; boundary=b%d\n\n--b%d\n" % (i, i) for i in range(300))
    message = quorvel.parse(b"Subject: deep\n" + deep + b"\n" + b"x" * 1000 + b"\n")
    assert message.subject == "deep"
    nodes = message.walk()
    assert 1 < len(nodes) <= 200
    for part in nodes:
        part.decoded()
    assert message.as_bytes()


def test_sample_file():
    message = quorvel.parse(SAMPLE.read_bytes())
    assert message.subject
    assert message.walk()[0] is not None


def test_threads_parse_at_once():
    messages = [MIXED.replace(b"inner body", b"body %d" % i) for i in range(64)]
    results = [None] * len(messages)

    def work(index):
        for i in range(index, len(messages), 8):
            message = quorvel.parse(messages[i])
            results[i] = (message.subject, message.parts[2].parts[0].decoded())

    threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == [("Grüße aus Bern", b"body %d" % i) for i in range(64)]


def test_parse_many_is_parse_of_each():
    messages = [MIXED, SAMPLE.read_bytes(), b"", b"Subject: =?utf-8?q?x?=\r\n\r\n\xff\r\n"]
    many = quorvel.parse_many(iter(messages))
    assert [m.as_bytes() for m in many] == [quorvel.parse(m).as_bytes() for m in messages]
    assert [m.to_dict() for m in many] == [quorvel.parse(m).to_dict() for m in messages]

    def bodies(message):
        return [(part.text() if part.content_type.startswith("text/") else part.decoded())
                for part in message.walk() if not part.parts]

    decoded = quorvel.parse_many(messages, decode=True)
    assert [bodies(m) for m in decoded] == [bodies(quorvel.parse(m)) for m in messages]
    assert [m.as_bytes() for m in decoded] == [m.as_bytes() for m in many]
    assert [m.subject for m in quorvel.parse_many([bytearray(MIXED), memoryview(MIXED)])] == ["Grüße aus Bern"] * 2
    assert quorvel.parse_many([]) == []


@pytest.mark.parametrize("argument, error", [
    (b"Subject: x\n\n", "not one message"),
    ("Subject: x", "not one message"),
    ([b"x", "y"], r"not str.*\(message 1\)"),
    ([b"x", 3], r"not int \(message 1\)"),
    (5, "not iterable"),
])
def test_parse_many_errors(argument, error):
    with pytest.raises(TypeError, match=error):
        quorvel.parse_many(argument)


def test_threads_parse_many_at_once():
    messages = [MIXED.replace(b"inner body", b"body %d" % i) for i in range(64)]
    results = [None] * 8

    def work(index):
        results[index] = [m.parts[2].parts[0].decoded() for m in quorvel.parse_many(messages[index::8])]

    threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == [[b"body %d" % i for i in range(k, 64, 8)] for k in range(8)]


def test_one_message_from_many_threads(mixed):
    errors = []

    def work():
        try:
            for _ in range(200):
                assert mixed.parts[1].decoded() == b"\x00\x01\x02\x03\x04\x05\xff"
                assert mixed.text() == "Grüße"
        except Exception as error:  # noqa: BLE001 - reported below
            errors.append(error)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert errors == []


# Bodies just under, at and over the sizes up to which a body is decoded while
# the GIL is held, and from which its bytes are copied without it, and a large
# one: all ways give the same values.
@pytest.mark.parametrize("size", [1, 511, 512, 513, 2047, 2048, 2049, 65535, 65536, 300000])
@pytest.mark.parametrize("encoding", ["base64", "quoted-printable"])
def test_small_and_large_bodies_decode_alike(size, encoding):
    import base64
    import binascii
    text = ("Grüße " * (size // 8 + 1))[:size]
    raw = text.encode("iso-8859-1")
    body = base64.encodebytes(raw) if encoding == "base64" else binascii.b2a_qp(raw)
    message = quorvel.parse(b"Content-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: "
                            + encoding.encode() + b"\n\n" + body)
    assert message.decoded() == raw
    assert message.text() == text


# A short text is decoded with the GIL held, one of a few kilobytes with the
# message's other small bodies and made ready for its str without the GIL, a
# long one made into its str without the GIL: every width of str comes out
# the same each way, asked for first or after the other bodies.
@pytest.mark.parametrize("letter", ["a", "\u00e9", "\u20ac", "\U0001f600", "0123456789abcdef\u00e9\u20ac"])
@pytest.mark.parametrize("count", [100, 1000, 70000])
@pytest.mark.parametrize("decode", [False, True])
def test_texts_of_every_width(letter, count, decode):
    text = ("x" + letter) * count
    body = text.encode("utf-8")
    message = quorvel.parse(b"Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\n" + body,
                            decode=decode)
    assert message.text() == text
    assert json.loads(message.to_json(include_text=True))["message"]["text"] == text
    mixed = quorvel.parse(b"Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: application/x-a\n\n"
                          b"data\n--b\nContent-Type: text/plain; charset=utf-8\n\n" + body + b"\n--b--\n",
                          decode=decode)
    assert mixed.parts[0].decoded() == b"data"
    assert mixed.parts[1].text() == text
    assert mixed.text() == text


def test_dates_of_many_zones():
    # More zones than the module keeps: each date keeps its own.
    for _ in range(2):
        for minutes in range(-12 * 60, 14 * 60, 90):
            sign = "+" if minutes >= 0 else "-"
            zone = "%s%02d%02d" % (sign, abs(minutes) // 60, abs(minutes) % 60)
            date = quorvel.parse(b"Date: Tue, 22 Dec 2026 10:15:00 " + zone.encode() + b"\n\nx\n").date
            assert date.utcoffset() == datetime.timedelta(minutes=minutes), zone
            assert date.replace(tzinfo=None) == datetime.datetime(2026, 12, 22, 10, 15)


def test_messages_outlive_and_leave_their_threads():
    # A message made in one thread is read and dropped in another; many are
    # dropped at once (their trees are deleted later, by the dropping thread).
    made = []

    def make(k):
        made.extend(quorvel.parse(MIXED.replace(b"inner body", b"body %d" % (k * 100 + i))) for i in range(100))

    threads = [threading.Thread(target=make, args=(k,)) for k in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    bodies = sorted(m.walk()[-1].decoded() for m in made)
    assert bodies == sorted(b"body %d" % i for i in range(400))
    parts = [m.parts[2].parts[0] for m in made]
    del made[:]
    assert [p.subject for p in parts] == ["inner"] * 400
    del parts


def test_parts_are_made_by_the_module_only():
    with pytest.raises(TypeError):
        quorvel.Part()
    with pytest.raises(TypeError):
        quorvel.Message()
    assert issubclass(quorvel.Message, quorvel.Part)


def test_decoding_some_leaves_leaves_the_others_as_they_were():
    # The first decoding reads every small non-text leaf at once: each gives
    # the bytes it gives alone, and the message is written as before.
    attachments = b"".join(
        b"--b1\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\n"
        + __import__("base64").encodebytes(bytes(range(k, k + 40 * k))) for k in range(1, 5))
    data = MIXED.replace(b"--b1--\n", attachments + b"--b1\nContent-Type: image/png\n\nraw\n--b1--\n")

    def fresh(index):
        return quorvel.parse(data).walk()[index].decoded()

    message = quorvel.parse(data)
    nodes = message.walk()
    assert len(nodes) == 10
    for index in [9, 3, 2, 5, 6, 7, 8, 1]:
        assert nodes[index].decoded() == fresh(index)
    assert nodes[5].decoded() == bytes(range(1, 41))
    assert message.as_bytes() == quorvel.parse(data).as_bytes()


@pytest.mark.parametrize("size", [16, 300000])
def test_reading_text_leaves_the_message_as_it_was(size):
    # text() only reads: the part still decodes and writes as it did, the
    # body in its transfer encoding and a charset unknown to Qt as named.
    body = ("caf=E9 " * (size // 7 + 1))[:size].rstrip("=E9").encode() + b"\n"
    data = MIXED.replace(b"charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\nGr=C3=BC=C3=9Fe\n",
                         b"charset=iso-8859-1\nContent-Transfer-Encoding: quoted-printable\n\n" + body)
    data = data.replace(b"Content-Type: message/rfc822\n\n", b"Content-Type: text/plain; charset=x-unknown\n\n")
    message = quorvel.parse(data)
    before = message.as_bytes()
    leaves = [p for p in message.walk() if not p.parts]
    decoded = [p.decoded() for p in leaves]
    texts = [p.text() for p in leaves]
    assert texts[0].startswith("caf\u00e9 ")
    assert [p.decoded() for p in leaves] == decoded
    assert [p.text() for p in leaves] == texts
    assert message.as_bytes() == before
    assert "x-unknown" in message.walk()[-1].content_type or b"x-unknown" in message.as_bytes()
