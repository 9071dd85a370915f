# SPDX-License-Identifier: LGPL-2.1-or-later
"""Where the module and the tool read the same input, they give the same:
mbox separators without a message, HTML-only text, the fields a message has,
and the errors of mailboxes."""
import io
import os
import pathlib
import subprocess

import pytest

quorvel = pytest.importorskip("quorvel")

DATA = pathlib.Path(os.environ.get("QUORVEL_TEST_DATA", pathlib.Path(__file__).parents[2] / "tests" / "data"))


def tool(*arguments, data=None):
    path = os.environ.get("QUORVEL_CLI")
    if not path:
        pytest.skip("QUORVEL_CLI is not set")
    return subprocess.run([path, *arguments], input=data, capture_output=True)


@pytest.mark.parametrize("mbox, subjects", [
    (b"From x\n", []),
    (b"From x\nFrom y\n", []),
    (b"From x\nSubject: a\n\nb\n\nFrom y\n", ["a"]),
    (b"From x\nFrom y\nSubject: a\n\nb\n", ["a"]),
    (b"From x\r\n\r\nFrom y\r\nSubject: a\r\n\r\nb\r\n", [None, "a"]),
])
def test_from_lines_without_a_message_are_no_message(tmp_path, mbox, subjects):
    assert [m.subject for m in quorvel.read_mbox(io.BytesIO(mbox))] == subjects
    assert [m.subject for m in quorvel.read_mbox(io.BytesIO(mbox), workers=3)] == subjects
    path = tmp_path / "in.mbox"
    path.write_bytes(mbox)
    run = tool("headers", "-h", "subject", str(path))
    assert run.returncode == 0
    assert run.stdout.count(b"==> ") == len(subjects)


def test_read_mbox_of_a_folder(tmp_path):
    with pytest.raises(IsADirectoryError) as raised:
        quorvel.read_mbox(tmp_path)
    assert raised.value.filename == str(tmp_path)


@pytest.mark.parametrize("mbox, options, given", [
    # Cut inside a "From " line: the messages before, then the error.
    (b"From x\nSubject: a\n\nb\n\nFrom y", {}, ["a"]),
    # Cut short of its Content-Length, when that is trusted: given as it stands, then the error.
    (b"From x\nSubject: a\nContent-Length: 100\n\nb\n", {"trust_content_length": True}, ["a"]),
])
def test_a_cut_stream_raises_after_the_messages_before_it(mbox, options, given):
    subjects = []
    with pytest.raises(ValueError):
        for message in quorvel.read_mbox(io.BytesIO(mbox), **options):
            subjects.append(message.subject)
    assert subjects == given
    assert "ValueError" in quorvel.read_mbox.__doc__


def test_a_cut_stream_fails_the_tool_too(tmp_path):
    path = tmp_path / "cut.mbox"
    path.write_bytes(b"From x\nSubject: a\n\nb\n\nFrom y")
    run = tool("headers", "-h", "subject", str(path))
    assert run.returncode == 1
    assert b"Subject: a" in run.stdout and b"ends inside" in run.stderr


def test_text_of_html_only_mail_is_the_tools():
    path = DATA / "cli" / "html-only.eml"
    text = quorvel.parse(path.read_bytes()).text()
    assert "<" not in text and "Hello & welcome" in text
    run = tool("text", str(path))
    assert run.returncode == 0
    assert run.stdout.decode() == text + "\n"
    # The markup is still there for who wants it.
    assert b"<html>" in quorvel.parse(path.read_bytes()).decoded()


@pytest.mark.parametrize("data, names", [
    (b"From: a@example.org\nSubject: x\n\nbody\n", ["From", "Subject"]),
    (b"Subject: x\nContent-Type: text/plain\n\nbody\n", ["Subject", "Content-Type"]),
    (b"Subject: x\nContent-Type: multipart/mixed; boundary=b\n\n--b\n\npart\n--b--\n", ["Subject", "Content-Type"]),
])
def test_headers_are_the_fields_the_message_has(data, names):
    message = quorvel.parse(data)
    assert [name for name, _ in message.headers] == names
    assert [h["name"] for h in message.to_dict()["message"]["headers"] if h["raw"] is not None] == names
    # A part without a Content-Type of its own has no such field either.
    for part in message.walk()[1:]:
        assert part.headers == []
