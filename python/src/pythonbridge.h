// SPDX-License-Identifier: LGPL-2.1-or-later
//
// This file contains what the files of the Python module share: the record
// that owns one parsed message, and the conversion of a bytes-like argument.

#ifndef QUORVEL_PYTHON_BRIDGE_H
#define QUORVEL_PYTHON_BRIDGE_H

#include <pybind11/pybind11.h>

#include <quorvel/content.h>

#include <QByteArray>

#include <memory>
#include <mutex>

namespace QuorvelPython
{

/// One parsed message, shared by every Python object that points into it.
struct Document {
    std::unique_ptr<Quorvel::Message> message;
    /// Held by every call that works on the message without the GIL.
    std::mutex mutex;
};

/// The bytes of a bytes, bytearray or other buffer argument; a TypeError
/// naming function for anything else (str above all).
QByteArray bytesArgument(const pybind11::object &data, const char *function);

/// Parses bytes with LF or CRLF line ends into a message. Runs without the GIL.
std::unique_ptr<Quorvel::Message> parseMessage(const QByteArray &bytes);

} // namespace QuorvelPython

#endif
