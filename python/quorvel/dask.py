# SPDX-License-Identifier: LGPL-2.1-or-later
"""Mail archives as Dask bags, for archives that outgrow one machine.

    import quorvel.dask
    from dask.distributed import Client
    client = Client("tcp://scheduler:8786")          # or LocalCluster()
    bag = quorvel.dask.read_mbox(["/data/list-2024.mbox"], blocksize="64MiB")
    per_sender = bag.map(quorvel.dask.sender).frequencies().topk(10, key=1)

Each element of the bag is the message's dictionary in the library's JSON
form (docs/json-schema.md), with "source" set to the file's path and
"mailboxOffset" to the message's byte offset in it. Big mbox files are cut
into blocks of about blocksize bytes at message boundaries: each block is the
messages whose "From " line begins inside it, so every message is read by
exactly one task, wherever the blocks fall. The workers need the quorvel
module too (install it on every machine); the files must be readable at the
same path from every worker (a shared or network file system).

A file that is not an mbox raises the ValueError that quorvel.read_mbox
raises for it, when the bag is made; a missing one FileNotFoundError.

Dask is an optional dependency: it is imported by this module only.
"""
import os
from typing import Any, Dict, Iterable, List, Tuple, Union

import dask.bag

from . import list_maildir as _list_maildir, parse as _parse, read_mbox as _read_mbox

__all__ = ["read_mbox", "read_maildir", "sender", "attachments"]

#: A message in the library's JSON form (docs/json-schema.md).
MessageDict = Dict[str, Any]
_Paths = Union[str, "os.PathLike[str]", Iterable[Union[str, "os.PathLike[str]"]]]


def _size(blocksize: Union[int, str]) -> int:
    if isinstance(blocksize, int):
        return blocksize
    from dask.utils import parse_bytes

    return parse_bytes(blocksize)


def _read_block(path: str, start: int, end: int, options: Dict[str, Any], include_text: bool) -> List[MessageDict]:
    # The messages whose "From " line begins in [start, end): the module
    # finds the first one and reads on past end to the last one's end.
    return [message.to_dict(include_text=include_text, source=str(path), mailbox_offset=message.offset)
            for message in _read_mbox(path, warnings=True, start=start, end=end, **options)]


def read_mbox(paths: _Paths, blocksize: Union[int, str] = "64MiB", mboxrd: bool = False,
              include_text: bool = False) -> dask.bag.Bag:
    """A dask.bag of the messages of one or more mbox files, as dictionaries.

    paths: a path or a list of paths (each readable from every worker).
    blocksize: bytes per task (an int or a string such as "64MiB"); each
    file is cut into blocks of about that size at message boundaries.
    mboxrd: read the mboxrd form (one '>' is taken from quoted "From " lines).
    include_text: put each text leaf's decoded text in its dictionary.
    A missing file raises FileNotFoundError and one that is not an mbox the
    ValueError of quorvel.read_mbox, here and not in a task.
    """
    if isinstance(paths, (str, os.PathLike)):
        paths = [paths]
    size = _size(blocksize)
    if size <= 0:
        raise ValueError("blocksize must be positive")
    options = {"mboxrd": mboxrd}
    tasks = []
    for path in paths:
        path = os.fspath(path)
        file_size = os.path.getsize(path)  # a missing file fails here, at once
        # So does one that is no mbox, with the error quorvel.read_mbox gives
        # for it (only its first message is read); the blocks would find no
        # "From " line and give nothing, without a word.
        next(iter(_read_mbox(path, mboxrd=mboxrd)), None)
        for start in range(0, max(file_size, 1), size):
            tasks.append(dask.delayed(_read_block)(path, start, min(start + size, file_size), options, include_text))
    return dask.bag.from_delayed(tasks) if tasks else dask.bag.from_sequence([])


def _read_maildir_files(entries: List[str], include_text: bool) -> List[MessageDict]:
    result = []
    for path in entries:
        with open(path, "rb") as f:
            data = f.read()
        result.append(_parse(data, warnings=True).to_dict(include_text=include_text, source=path))
    return result


def read_maildir(paths: _Paths, files_per_task: int = 1000, include_text: bool = False) -> dask.bag.Bag:
    """A dask.bag of the messages of one or more maildir folders, as
    dictionaries; the listing is made here, the parsing on the workers."""
    if isinstance(paths, (str, os.PathLike)):
        paths = [paths]
    files = [entry[0] for path in paths for entry in _list_maildir(os.fspath(path))]
    tasks = [dask.delayed(_read_maildir_files)(files[i:i + files_per_task], include_text)
             for i in range(0, len(files), files_per_task)]
    return dask.bag.from_delayed(tasks) if tasks else dask.bag.from_sequence([])


def sender(message: MessageDict) -> str:
    """The first From address of a message dictionary, lower case; "" when none."""
    addresses = message["message"].get("from") or []
    return addresses[0]["address"].lower() if addresses else ""


def attachments(message: MessageDict) -> List[Tuple[str, int]]:
    """(media type, decoded size) of each attachment of a message dictionary:
    every leaf with an attachment disposition or a file name."""
    result = []
    pending = [message["message"]]
    while pending:
        node = pending.pop()
        parts = node.get("parts") or []
        if not parts and (node.get("disposition") == "attachment" or node.get("fileName")):
            result.append((node.get("mimeType", ""), node.get("decodedSize") or 0))
        pending.extend(parts)
    return result
