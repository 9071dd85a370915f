// SPDX-License-Identifier: LGPL-2.1-or-later
//
// This file contains the argument conversion and the parse call shared by the
// files of the Python module.

#include "pythonbridge.h"

#include <quorvel/utils.h>

namespace py = pybind11;

namespace QuorvelPython
{

QByteArray bytesArgument(const py::object &data, const char *function)
{
    if (PyUnicode_Check(data.ptr())) {
        throw py::type_error(std::string(function) + "() needs bytes, not str: encode the text first, "
                             "or read the file in binary mode");
    }
    if (PyBytes_Check(data.ptr())) {
        char *buffer = nullptr;
        Py_ssize_t length = 0;
        PyBytes_AsStringAndSize(data.ptr(), &buffer, &length);
        return QByteArray(buffer, qsizetype(length));
    }
    if (!PyObject_CheckBuffer(data.ptr())) {
        throw py::type_error(std::string(function) + "() needs a bytes-like object, not "
                             + std::string(Py_TYPE(data.ptr())->tp_name));
    }
    py::buffer_info info = py::reinterpret_borrow<py::buffer>(data).request();
    if (info.ndim != 1 || info.itemsize != 1 || (info.ndim == 1 && info.strides[0] != 1)) {
        throw py::type_error(std::string(function) + "() needs a contiguous buffer of bytes");
    }
    return QByteArray(static_cast<const char *>(info.ptr), qsizetype(info.size));
}

std::unique_ptr<Quorvel::Message> parseMessage(const QByteArray &bytes)
{
    auto message = std::make_unique<Quorvel::Message>();
    message->setContent(Quorvel::CRLFtoLF(bytes));
    message->parse();
    return message;
}

} // namespace QuorvelPython
