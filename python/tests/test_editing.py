# SPDX-License-Identifier: LGPL-2.1-or-later
"""Edits through the quorvel module: fields set, replaced and deleted as
Python's email package does them, parts removed, and as_bytes() writing the
result. Python's email serves as the reference the edits are compared with."""
import email
import email.policy
import os
import pathlib
import random

import pytest

quorvel = pytest.importorskip("quorvel")

DATA = pathlib.Path(os.environ.get("QUORVEL_TEST_DATA", pathlib.Path(__file__).parents[2] / "tests" / "data"))
SHARED = pathlib.Path(os.environ.get("QUORVEL_SHARED_DIR", pathlib.Path(__file__).parents[3] / "shared"))

MIXED = (
    b"Received: from a by b; Tue, 22 Dec 2026 10:15:00 +0100\n"
    b"From: Ann <ann@example.org>\n"
    b"Received: from c by d; Tue, 22 Dec 2026 10:14:00 +0100\n"
    b"Subject: report\n"
    b"MIME-Version: 1.0\n"
    b"Content-Type: multipart/mixed; boundary=\"b1\"\n"
    b"\n"
    b"preamble\n"
    b"--b1\n"
    b"Content-Type: text/plain; charset=utf-8\n"
    b"\n"
    b"the text\n"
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
    b"epilogue\n"
)


def reread(message):
    """The written message as Python's email reads it."""
    return email.message_from_bytes(message.as_bytes(), policy=email.policy.default)


def fixtures():
    """The messages of the fixtures and, when it is there, of the shared corpus."""
    paths = sorted(DATA.rglob("*.eml"))
    corpus = SHARED / "corpus" / "eml"
    if corpus.is_dir():
        paths += sorted(corpus.rglob("*.eml"))
    return [path.read_bytes() for path in paths]


def test_setting_appends_as_in_email():
    # message[name] = value appends a field, even when one of that name is
    # there already: Python's email does the same.
    message = quorvel.parse(MIXED)
    message["X-Spam-Status"] = "No, score=0.1"
    assert message["X-Spam-Status"] == "No, score=0.1"
    assert message["x-spam-status"] == "No, score=0.1"
    assert "X-Spam-Status" in message
    message["X-Spam-Status"] = "Yes"
    assert message.get_all("X-Spam-Status") == ["No, score=0.1", "Yes"]
    written = reread(message)
    assert written.get_all("X-Spam-Status") == ["No, score=0.1", "Yes"]
    # Appended after the fields that were there.
    assert [name for name, _ in message.headers][-2:] == ["X-Spam-Status", "X-Spam-Status"]
    assert written["Subject"] == "report"


def test_empty_value_writes_no_field():
    # The library writes no field without a value; Python's email writes
    # "X-Empty: ". Said so in docs/python.md.
    message = quorvel.parse(MIXED)
    message["X-Empty"] = ""
    assert b"X-Empty" not in message.as_bytes()
    assert message["X-Empty"] is None


def test_missing_field_reads_as_none():
    message = quorvel.parse(MIXED)
    assert message["X-None"] is None
    assert "X-None" not in message
    assert message.get_all("X-None") is None
    assert message.get_all("X-None", []) == []


def test_deleting_removes_every_field_of_the_name():
    message = quorvel.parse(MIXED)
    assert message.get_all("Received") == [
        "from a by b; Tue, 22 Dec 2026 10:15:00 +0100", "from c by d; Tue, 22 Dec 2026 10:14:00 +0100"]
    del message["received"]
    assert "Received" not in message
    written = reread(message)
    assert written.get_all("Received") is None
    assert written["From"] == "Ann <ann@example.org>"
    # Deleting what is not there is no error, as in Python's email.
    del message["X-None"]


def test_replacing_keeps_the_place():
    message = quorvel.parse(MIXED)
    message.replace_header("Received", "from e by f; Wed, 23 Dec 2026 09:00:00 +0100")
    names = [name for name, _ in message.headers]
    assert names.index("Received") == 0
    assert message.get_all("Received") == [
        "from e by f; Wed, 23 Dec 2026 09:00:00 +0100", "from c by d; Tue, 22 Dec 2026 10:14:00 +0100"]
    written = reread(message)
    assert list(written.keys())[:3] == ["Received", "From", "Received"]
    assert written.get_all("Received")[0] == "from e by f; Wed, 23 Dec 2026 09:00:00 +0100"
    with pytest.raises(KeyError):
        message.replace_header("X-None", "x")


@pytest.mark.parametrize("name,value,readback", [
    ("Subject", "Grüße aus Bern", "Grüße aus Bern"),
    ("X-Label", "日本語 and text", "日本語 and text"),
    ("To", "Jörg <joerg@example.org>, bob@example.net", "Jörg <joerg@example.org>, bob@example.net"),
    ("Comments", "=?utf-8?q?not-a-word?=", "=?utf-8?q?not-a-word?="),
    ("X-Blank", "   ", None),
])
def test_values_read_back(name, value, readback):
    message = quorvel.parse(MIXED)
    del message[name]
    message[name] = value
    written = message.as_bytes()
    assert max(len(line) for line in written.split(b"\n")) <= 998
    assert all(byte < 128 for byte in written.split(b"\n\n", 1)[0])
    assert quorvel.parse(written)[name] == (readback if readback is not None else message[name])
    if readback is not None:
        assert str(email.message_from_bytes(written, policy=email.policy.default)[name]) == readback


@pytest.mark.parametrize("call,error", [
    (lambda m: m.__setitem__("X-A", "a\nBcc: victim@example.org"), ValueError),
    (lambda m: m.__setitem__("X-A", "a\rb"), ValueError),
    (lambda m: m.__setitem__("X A", "b"), ValueError),
    (lambda m: m.__setitem__("X:A", "b"), ValueError),
    (lambda m: m.__setitem__("", "b"), ValueError),
    (lambda m: m.__setitem__("Xö", "b"), ValueError),
    (lambda m: m.__setitem__("Date", "some day soon"), ValueError),
    (lambda m: m.__setitem__("X-A", b"bytes"), TypeError),
    (lambda m: m.__setitem__(1, "a"), TypeError),
    (lambda m: m.replace_header("Subject", "a\nb"), ValueError),
    (lambda m: m.remove_part("no part"), TypeError),
    (lambda m: m.remove_part(m), ValueError),
    (lambda m: m.remove_part(quorvel.parse(MIXED).parts[0]), ValueError),
    (lambda m: m.parts[0].remove_part(m.parts[1]), ValueError),
    (lambda m: m.parts[2].remove_part(m.parts[2].parts[0]), ValueError),
])
def test_edits_that_do_not_fit_are_refused(call, error):
    message = quorvel.parse(MIXED)
    before = message.as_bytes()
    with pytest.raises(error):
        call(message)
    # Nothing was changed.
    assert message.as_bytes() == before
    assert "Bcc" not in quorvel.parse(message.as_bytes())


def test_removing_a_part():
    message = quorvel.parse(MIXED)
    attachment = message.parts[1]
    assert attachment.filename == "data.bin"
    message.remove_part(attachment)
    assert [part.content_type for part in message.parts] == ["text/plain", "message/rfc822"]
    assert message.attachments() == [] or all(p.filename != "data.bin" for p in message.attachments())
    written = reread(message)
    parts = written.get_payload()
    assert [part.get_content_type() for part in parts] == ["text/plain", "message/rfc822"]
    assert parts[0].get_content() == "the text"
    assert written.preamble == "preamble"
    assert written.epilogue.strip() == "epilogue"
    # The part taken out is still there for whoever holds it.
    assert attachment.decoded() == bytes([0, 1, 2, 3, 4, 5, 255])
    assert b"data.bin" in attachment.as_bytes()
    attachment["X-Taken-Out"] = "yes"
    assert b"\nX-Taken-Out: yes\n" in attachment.as_bytes()
    assert b"X-Taken-Out" not in message.as_bytes()
    # Down to one part: still a multipart. The last part stays: a multipart
    # of none would be written as no multipart at all.
    message.remove_part(message.parts[1])
    assert message.content_type == "multipart/mixed"
    with pytest.raises(ValueError):
        message.remove_part(message.parts[0])
    again = quorvel.parse(message.as_bytes())
    assert again.content_type == "multipart/mixed"
    assert [part.text() for part in again.parts] == ["the text"]


def test_removing_a_part_deep_below():
    message = quorvel.parse(
        b"Content-Type: multipart/mixed; boundary=o\n\n--o\nContent-Type: multipart/alternative; boundary=i\n\n"
        b"--i\n\nplain\n--i\nContent-Type: text/html\n\n<p>html</p>\n--i--\n--o\n\nafter\n--o--\n")
    html = message.walk()[3]
    assert html.content_type == "text/html"
    message.remove_part(html)
    assert [part.content_type for part in message.walk()] == [
        "multipart/mixed", "multipart/alternative", "text/plain", "text/plain"]
    assert b"<p>html</p>" not in message.as_bytes()


def test_edits_show_in_what_is_read():
    message = quorvel.parse(MIXED)
    inner = message.parts[2].parts[0]
    message.replace_header("Subject", "changed")
    inner["X-Inner"] = "1"
    message.parts[0].replace_header("Content-Type", "text/html; charset=utf-8")
    assert message.subject == "changed"
    assert message.parts[0].content_type == "text/html"
    assert message.to_dict()["message"]["headers"][3]["decoded"] == "changed"
    written = reread(message)
    assert written["Subject"] == "changed"
    assert written.get_payload()[0].get_content_type() == "text/html"
    assert written.get_payload()[2].get_payload()[0]["X-Inner"] == "1"
    # crlf=True writes the same edits.
    assert message.as_bytes(crlf=True) == message.as_bytes().replace(b"\n", b"\r\n")
    # The warnings are those of the parse.
    assert quorvel.parse(MIXED).warnings == message.warnings


def apply_edits(target, edits):
    """Applies edits to a quorvel or an email message alike; what each raised."""
    outcomes = []
    for edit, name, value in edits:
        try:
            if edit == "append":
                target[name] = value
            elif edit == "delete":
                del target[name]
            else:
                target.replace_header(name, value)
            outcomes.append(None)
        except KeyError:
            outcomes.append(KeyError)
    return outcomes


def test_edits_match_python_email():
    # Differential: random edits applied to each message by quorvel and by
    # Python's email give the same fields of the edited names, in the same
    # order. (That the other fields stay as they were is the property of
    # the tests below.)
    messages = fixtures()
    assert messages
    rng = random.Random(29)
    names = ["X-Spam-Status", "Received", "X-Mailer", "Comments", "Subject", "List-Id"]
    values = ["No, score=0.1", "Grüße", "from x by y; Sun, 3 Jan 2027 12:00:00 +0000", "a  b", "<list.example.org>"]
    for data in messages:
        edits = [(rng.choice(["append", "delete", "replace"]), rng.choice(names), rng.choice(values))
                 for _ in range(3)]
        # Python's email refuses a second Subject: appended names are
        # deleted first when they must stay unique.
        edits = [e if not (e[0] == "append" and e[1] == "Subject") else ("replace",) + e[1:] for e in edits]
        ours = quorvel.parse(data)
        theirs = email.message_from_bytes(data, policy=email.policy.default)
        assert apply_edits(ours, edits) == apply_edits(theirs, edits)
        written = email.message_from_bytes(ours.as_bytes(), policy=email.policy.default)
        reference = email.message_from_bytes(theirs.as_bytes(), policy=email.policy.default)
        edited = {name.lower() for _, name, _ in edits}
        for name in edited:
            ours_values = [str(v) for v in written.get_all(name, [])]
            their_values = [str(v) for v in reference.get_all(name, [])]
            assert ours_values == their_values, (name, edits, data[:200])


def only_line_added(before, after, line):
    """Whether after is before with exactly line added, as a line of its own."""
    old = before.split(b"\n")
    new = after.split(b"\n")
    if len(new) != len(old) + 1:
        return False
    i = 0
    while i < len(old) and old[i] == new[i]:
        i += 1
    return new[i] == line and new[i + 1:] == old[i:]


def has_whole_head(written):
    """Whether a message as written has a head ended by an empty line.

    The two reasoned exceptions of the edit properties: a message without a
    head (it starts with an empty line; an added field gives it one, and that
    empty line then ends it) and a head that runs to the end of the message
    without a line end (it is ended when written anew).
    """
    return not written.startswith(b"\n") and b"\n\n" in written


def test_appending_a_field_changes_only_its_line():
    # Property over the fixtures and the corpus: a filter that appends one
    # field writes the message as it was written unchanged, with that line
    # added and nothing else moved.
    failures = []
    for data in fixtures():
        unchanged = quorvel.parse(data).as_bytes()
        if not has_whole_head(unchanged):
            continue
        message = quorvel.parse(data)
        message["X-Spam-Status"] = "No, score=0.1"
        if not only_line_added(unchanged, message.as_bytes(), b"X-Spam-Status: No, score=0.1"):
            failures.append(data[:80])
    assert not failures, f"{len(failures)} messages changed beyond the added line, first: {failures[0]!r}"


def without_field(head, name):
    """The lines of head but those of the fields called name."""
    lines = []
    inside = False
    for line in head.split(b"\n"):
        if line[:1] not in (b" ", b"\t"):
            inside = line.split(b":", 1)[0].strip().lower() == name.lower()
        if not inside:
            lines.append(line)
    return lines


def test_deleting_a_field_removes_only_its_lines():
    # Property over the fixtures and the corpus: deleting every Received
    # field writes the message as it was written unchanged, without the
    # lines of those fields and with every other line as it was.
    failures = []
    for data in fixtures():
        unchanged = quorvel.parse(data).as_bytes()
        if not has_whole_head(unchanged):
            continue
        head, _, body = unchanged.partition(b"\n\n")
        message = quorvel.parse(data)
        del message["Received"]
        expected = b"\n".join(without_field(head, b"Received")) + b"\n\n" + body
        if message.as_bytes() != expected:
            failures.append(data[:80])
    assert not failures, f"{len(failures)} messages changed beyond the deleted lines, first: {failures[0]!r}"


def test_threads_read_while_one_edits():
    import threading
    message = quorvel.parse(MIXED)
    errors = []

    def read():
        try:
            for _ in range(200):
                message.as_bytes()
                message.headers
                [part.content_type for part in message.walk()]
        except Exception as error:  # pragma: no cover - reported below
            errors.append(error)

    readers = [threading.Thread(target=read) for _ in range(4)]
    for thread in readers:
        thread.start()
    for i in range(200):
        message[f"X-N{i % 7}"] = str(i)
        if i % 3 == 0:
            del message[f"X-N{i % 5}"]
    for thread in readers:
        thread.join()
    assert not errors
    assert quorvel.parse(message.as_bytes()).get_all("X-N6") == message.get_all("X-N6")
