# SPDX-License-Identifier: LGPL-2.1-or-later
"""quorvel.dask on a local cluster of two workers, checked against the tool."""
import collections
import json
import os
import pathlib
import subprocess
import sys

import pytest

quorvel = pytest.importorskip("quorvel")
pytest.importorskip("dask.bag", reason="Dask is not installed (python3-dask)")
distributed = pytest.importorskip("dask.distributed", reason="dask.distributed is not installed (python3-distributed)")
import quorvel.dask  # noqa: E402

DATA = pathlib.Path(os.environ.get("QUORVEL_TEST_DATA", pathlib.Path(__file__).parents[2] / "tests" / "data"))


@pytest.fixture(scope="module")
def archive(tmp_path_factory):
    """An mbox of 60 messages made of the three of the fixture, each copy with
    its own sender, so that blocks of 1 KiB cut it in many places."""
    raw = (DATA / "cli" / "three-messages.mbox").read_bytes()
    path = tmp_path_factory.mktemp("archive") / "archive.mbox"
    path.write_bytes(b"".join(raw.replace(b"@example.org", b"@host%d.example" % (i % 7)) for i in range(20)))
    return path


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        yield client


def tool_json(path):
    tool = os.environ.get("QUORVEL_CLI")
    if not tool:
        pytest.skip("QUORVEL_CLI is not set")
    out = subprocess.run([tool, "json", str(path)], check=True, capture_output=True).stdout
    return [json.loads(line) for line in out.splitlines() if line.strip()]


def test_counts_match_the_tool(archive, client):
    bag = quorvel.dask.read_mbox([archive], blocksize=1024)
    assert bag.npartitions > 10
    messages = bag.compute()
    expected = tool_json(archive)
    assert len(messages) == len(expected) == 60
    assert sorted(m["mailboxOffset"] for m in messages) == sorted(m["mailboxOffset"] for m in expected)
    senders = bag.map(quorvel.dask.sender).frequencies().compute()
    assert dict(senders) == dict(collections.Counter(quorvel.dask.sender(m) for m in expected))
    sizes = bag.map(quorvel.dask.attachments).flatten().foldby(lambda a: a[0], lambda total, a: total + a[1], 0,
                                                               lambda x, y: x + y, 0).compute()
    assert dict(sizes) == {"image/png": 20 * 70}


def test_blocksize_does_not_change_the_messages(archive):
    whole = quorvel.dask.read_mbox(archive, blocksize="64MiB").compute(scheduler="sync")
    small = quorvel.dask.read_mbox(archive, blocksize=100).compute(scheduler="sync")
    assert [m["mailboxOffset"] for m in small] == [m["mailboxOffset"] for m in whole]
    assert small == whole


def test_missing_file_fails_at_once(tmp_path):
    with pytest.raises(FileNotFoundError):
        quorvel.dask.read_mbox([tmp_path / "missing.mbox"])


def test_a_file_that_is_no_mbox_fails_as_read_mbox_does(tmp_path):
    path = tmp_path / "message.eml"
    path.write_bytes(b"Subject: not an mbox\n\nbody\n")
    with pytest.raises(ValueError) as plain:
        list(quorvel.read_mbox(path))
    with pytest.raises(ValueError) as bagged:
        quorvel.dask.read_mbox([path])
    assert str(bagged.value) == str(plain.value) and "From " in str(plain.value)
    # An empty file is an empty mbox, for both.
    empty = tmp_path / "empty.mbox"
    empty.write_bytes(b"")
    assert list(quorvel.read_mbox(empty)) == []
    assert quorvel.dask.read_mbox(empty).compute(scheduler="sync") == []


def test_type_hints():
    import typing

    for function in (quorvel.dask.read_mbox, quorvel.dask.read_maildir, quorvel.dask.sender,
                     quorvel.dask.attachments):
        hints = typing.get_type_hints(function)
        assert "return" in hints and len(hints) == function.__code__.co_argcount + 1, function.__name__


def test_the_documented_example_runs_as_a_script(archive, tmp_path):
    """The Dask example of docs/python.md, saved as a script as a reader would
    save it, on the test archive instead of its path."""
    page = pathlib.Path(__file__).parents[2] / "docs" / "python.md"
    if not page.exists():
        pytest.skip("docs/python.md is not beside the tests")
    blocks = [block.split("```")[0] for block in page.read_text(encoding="utf-8").split("```python\n")[1:]]
    example = next(block for block in blocks if "quorvel.dask.read_mbox" in block)
    assert '"/archive/list-2024.mbox"' in example
    script = tmp_path / "top_senders.py"
    script.write_text(example.replace('"/archive/list-2024.mbox"', repr(str(archive)))
                      .replace("n_workers=4", "n_workers=2, threads_per_worker=1, dashboard_address=None"))
    # The module the tests run, wherever the script is.
    module_path = os.pathsep.join([str(pathlib.Path(quorvel.__file__).parents[1])]
                                  + [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p])
    run = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, timeout=300,
                         cwd=tmp_path, env=dict(os.environ, PYTHONPATH=module_path))
    assert run.returncode == 0, run.stderr[-2000:]
    assert "image/png" in run.stdout and "host" in run.stdout
