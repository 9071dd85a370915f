# SPDX-License-Identifier: LGPL-2.1-or-later
"""Message.dkim_verify(): messages signed by the tool and by dkimpy, keys
made with openssl in a throwaway folder and handed in as a dict."""
import base64
import os
import shutil
import subprocess
import threading

import pytest

quorvel = pytest.importorskip("quorvel")

pytestmark = [
    pytest.mark.skipif(not hasattr(quorvel.Message, "dkim_verify"), reason="built without the DKIM library"),
    pytest.mark.skipif(shutil.which("openssl") is None, reason="the openssl tool makes the keys"),
]

MESSAGE = (
    b"From: Alice <alice@example.com>\r\n"
    b"To: bob@example.org\r\n"
    b"Subject: Hello  there\r\n"
    b" folded\r\n"
    b"Date: Sun, 3 Jan 2027 10:00:00 +0000\r\n"
    b"Content-Type: multipart/mixed; boundary=b1\r\n"
    b"\r\n"
    b"--b1\r\n"
    b"Content-Type: text/plain\r\n"
    b"\r\n"
    b"Hello Bob,  \r\n"
    b"--b1--\r\n"
    b"\r\n"
)


@pytest.fixture(scope="module")
def keys(tmp_path_factory):
    folder = tmp_path_factory.mktemp("dkim-keys")
    made = {}
    for name, options in (("sel", ["-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"]),
                          ("ed", ["-algorithm", "ED25519"])):
        pem = folder / (name + ".pem")
        subprocess.run(["openssl", "genpkey", *options, "-out", str(pem)], check=True, capture_output=True)
        der = subprocess.run(["openssl", "pkey", "-in", str(pem), "-pubout", "-outform", "DER"], check=True,
                             capture_output=True).stdout
        kind = "ed25519" if name == "ed" else "rsa"
        public = der[-32:] if name == "ed" else der
        made[name] = (pem, "v=DKIM1; k=%s; p=%s" % (kind, base64.b64encode(public).decode()))
    return made


def sign_with_tool(message, pem, selector, tmp_path):
    tool = os.environ.get("QUORVEL_CLI")
    if not tool:
        pytest.skip("QUORVEL_CLI names no tool")
    path = tmp_path / "message.eml"
    path.write_bytes(message)
    return subprocess.run([tool, "dkim", "--sign", "--key", str(pem), "--domain", "example.com", "--selector",
                           selector, str(path)], check=True, capture_output=True).stdout


@pytest.mark.parametrize("selector", ["sel", "ed"])
def test_signed_by_the_tool(keys, tmp_path, selector):
    pem, record = keys[selector]
    signed = sign_with_tool(MESSAGE, pem, selector, tmp_path)
    key_map = {selector + "._domainkey.example.com": record}
    [result] = quorvel.parse(signed).dkim_verify(keys=key_map)
    assert result["status"] == "pass" and result["reason"] == ""
    assert result["domain"] == "example.com" and result["selector"] == selector
    assert result["algorithm"] == ("ed25519-sha256" if selector == "ed" else "rsa-sha256")
    assert result["body_hash"] == result["body_hash_claimed"]
    assert result["signed_fields"][:2] == ["from", "from"]
    # One byte of the body changed.
    [changed] = quorvel.parse(signed.replace(b"Hello Bob", b"Hello Rob")).dkim_verify(keys=key_map)
    assert (changed["status"], changed["reason"]) == ("fail", "body hash mismatch")
    # Keys as bytes, several records for a name, and a missing key.
    [again] = quorvel.parse(signed).dkim_verify(keys={key_map.popitem()[0].encode(): [record.encode()]})
    assert again["status"] == "pass"
    [missing] = quorvel.parse(signed).dkim_verify(keys={})
    assert (missing["status"], missing["reason"]) == ("permerror", "no key")


def test_signed_by_dkimpy(keys):
    dkim = pytest.importorskip("dkim")
    pem, record = keys["sel"]
    signed = dkim.sign(MESSAGE, b"sel", b"example.com", pem.read_bytes(), canonicalize=(b"simple", b"simple")) + MESSAGE
    [result] = quorvel.parse(signed).dkim_verify(keys={"sel._domainkey.example.com": record})
    assert result["status"] == "pass"
    assert result["canonicalization"] == "simple/simple"


def test_no_signature_and_bad_arguments(keys):
    message = quorvel.parse(MESSAGE)
    assert message.dkim_verify(keys={}) == []
    with pytest.raises(TypeError):
        message.dkim_verify(keys=["sel._domainkey.example.com"])
    with pytest.raises(TypeError):
        message.dkim_verify(keys={"sel._domainkey.example.com": 5})
    inner = quorvel.parse(b"From: a@example.com\r\nContent-Type: message/rfc822\r\n\r\n" + MESSAGE)
    with pytest.raises(ValueError):
        inner.parts[0].dkim_verify(keys={})


def test_threads_give_the_same_results(keys, tmp_path):
    pem, record = keys["sel"]
    signed = quorvel.parse(sign_with_tool(MESSAGE, pem, "sel", tmp_path))
    key_map = {"sel._domainkey.example.com": record}
    results = []

    def run():
        for _ in range(20):
            results.append(signed.dkim_verify(keys=key_map)[0]["status"])

    threads = [threading.Thread(target=run) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == ["pass"] * 80
