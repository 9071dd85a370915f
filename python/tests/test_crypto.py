# SPDX-License-Identifier: LGPL-2.1-or-later
"""Part.verify() and Message.decrypt(): messages signed and encrypted by gpg
itself in a throwaway GnuPG home (a key made for the test, no passphrase, no
network), read by the module; the agent gpg starts is stopped at the end."""
import os
import shutil
import subprocess
import tempfile

import pytest

quorvel = pytest.importorskip("quorvel")

if not hasattr(quorvel, "Signature"):
    pytest.skip("the module was built without GpgME", allow_module_level=True)
if not shutil.which("gpg") or not shutil.which("gpgconf"):
    pytest.skip("gpg is not installed", allow_module_level=True)

PART = (b"Content-Type: text/plain; charset=us-ascii\n"
        b"\n"
        b"Hello Bob,\n"
        b"the meeting is at noon.\n")
HEAD = (b"From: Alice Example <alice@example.org>\n"
        b"To: bob@example.org\n"
        b"Subject: python\n"
        b"MIME-Version: 1.0\n")


@pytest.fixture(scope="module")
def home():
    folder = tempfile.mkdtemp(prefix="qpy.")
    os.chmod(folder, 0o700)
    with open(os.path.join(folder, "gpg.conf"), "w") as conf:
        conf.write("no-auto-key-retrieve\n")
    env = dict(os.environ, GNUPGHOME=folder, LC_ALL="C")

    def gpg(*args, data=b""):
        return subprocess.run(["gpg", "--batch", "--pinentry-mode=loopback", "--passphrase=", *args],
                              input=data, env=env, capture_output=True, check=True).stdout

    gpg("--quick-gen-key", "Alice Example <alice@example.org>", "future-default", "default", "never")
    yield folder, gpg
    subprocess.run(["gpgconf", "--kill", "all"], env=env, check=False)
    shutil.rmtree(folder, ignore_errors=True)


def signed(gpg, part):
    signature = gpg("--armor", "--detach-sign", "-u", "alice@example.org", data=PART.replace(b"\n", b"\r\n"))
    return (HEAD + b"Content-Type: multipart/signed; boundary=\"s\"; micalg=pgp-sha256;\n"
            b" protocol=\"application/pgp-signature\"\n\n--s\n" + part + b"\n--s\n"
            b"Content-Type: application/pgp-signature\n\n" + signature + b"\n--s--\n")


@pytest.mark.parametrize("part, status", [
    (PART, "good"),
    (PART.replace(b"noon", b"nooN"), "bad"),
    (b"X-Added: 1\n" + PART, "bad"),
], ids=["good", "body changed", "head changed"])
def test_verify(home, part, status):
    folder, gpg = home
    message = quorvel.parse(signed(gpg, part))
    signatures = message.verify(gnupg_home=folder)
    assert [s.status for s in signatures] == [status]
    s = signatures[0]
    assert s.protocol == "openpgp"
    assert s.is_good == (status == "good")
    assert s.part == ""
    if status == "good":
        assert s.emails == ["alice@example.org"]
        assert s.matches_from
        assert s.created is not None and s.created.tzinfo is not None
        assert s.validity in ("full", "ultimate")
        assert s.hash_algorithm


def test_verify_unsigned_raises(home):
    folder, _ = home
    with pytest.raises(quorvel.CryptoError):
        quorvel.parse(HEAD + b"\nplain\n").verify(gnupg_home=folder)


def test_decrypt(home):
    folder, gpg = home
    armoured = gpg("--armor", "--encrypt", "-r", "alice@example.org", data=PART.replace(b"\n", b"\r\n"))
    raw = (HEAD + b"Content-Type: multipart/encrypted; boundary=\"e\"; protocol=\"application/pgp-encrypted\"\n\n"
           b"--e\nContent-Type: application/pgp-encrypted\n\nVersion: 1\n\n"
           b"--e\nContent-Type: application/octet-stream\n\n" + armoured + b"\n--e--\n")
    message = quorvel.parse(raw).decrypt(gnupg_home=folder)
    assert isinstance(message, quorvel.Message)
    assert message.subject == "python"
    assert message.content_type == "text/plain"
    assert message.text() == "Hello Bob,\nthe meeting is at noon."
    with pytest.raises(quorvel.CryptoError):
        quorvel.parse(raw).decrypt(gnupg_home=folder, max_size=10)
