// SPDX-License-Identifier: LGPL-2.1-or-later
//
// This file contains parse() and parse_many() of the Python module: one
// message, or a batch of them with one release of the GIL, each parsed (and
// with decode=True its bodies decoded) while other threads run.

#include "module.h"

#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace QuorvelPython
{

namespace
{

// The input and the keywords that parse() and parse_many() share; false,
// with the exception set, for arguments that do not fit.
bool readParseArguments(PyObject *args, PyObject *kwargs, const char *format, const char *inputName,
                        PyObject *&input, ParseSettings &settings)
{
    const char *names[] = { inputName, "warnings", "decode", "fallback_charset", nullptr };
    int warnings = 0;
    int decode = 0;
    const char *fallbackCharset = "";
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char **>(names), &input, &warnings, &decode,
                                     &fallbackCharset)) {
        return false;
    }
    settings.collectWarnings = warnings != 0;
    settings.readBodies = decode != 0;
    settings.fallbackCharset = QByteArray(fallbackCharset);
    return true;
}

py::object parseBytes(const py::object &data, const ParseSettings &settings)
{
    std::shared_ptr<Document> document;
    if (PyBytes_Check(data.ptr())) {
        // A bytes object cannot change and lives as long as this call holds
        // it, so it is copied with the GIL released too: the less a thread
        // does under the GIL, the less the others wait for it.
        char *buffer = nullptr;
        Py_ssize_t length = 0;
        PyBytes_AsStringAndSize(data.ptr(), &buffer, &length);
        WithoutGil release;
        document = parseDocument(QByteArray(buffer, qsizetype(length)), settings);
    } else {
        const QByteArray bytes = bytesArgument(data, "parse");
        WithoutGil release;
        document = parseDocument(bytes, settings);
    }
    return wrap(topOf(document));
}

PyObject *parseFunction(PyObject *, PyObject *args, PyObject *kwargs)
{
    PyObject *data = nullptr;
    ParseSettings settings;
    if (!readParseArguments(args, kwargs, "O|$pps:parse", "data", data, settings)) {
        return nullptr;
    }
    return guarded([&] { return parseBytes(py::reinterpret_borrow<py::object>(data), settings); });
}

// Many messages with one release of the GIL: a thread that parses small
// messages one call each lets the GIL go and waits for it once a message,
// and with several threads the turns cost more than the work they do.
py::list parseList(const py::object &messages, const ParseSettings &settings)
{
    if (PyBytes_Check(messages.ptr()) || PyByteArray_Check(messages.ptr()) || PyUnicode_Check(messages.ptr())) {
        throw py::type_error("parse_many() takes an iterable of messages, not one message");
    }
    // The list holds every bytes object while the GIL is released: none of
    // them can change or go away.
    const py::list items = py::list(messages);
    const size_t count = items.size();
    // A bytes object is copied with the GIL released, anything else (a
    // bytearray can change) before.
    std::vector<std::pair<const char *, qsizetype>> views(count);
    std::vector<QByteArray> copies(count);
    for (size_t i = 0; i < count; ++i) {
        PyObject *item = items[i].ptr();
        if (PyBytes_Check(item)) {
            views[i] = { PyBytes_AS_STRING(item), qsizetype(PyBytes_GET_SIZE(item)) };
        } else {
            try {
                copies[i] = bytesArgument(py::reinterpret_borrow<py::object>(item), "parse_many");
            } catch (const py::type_error &error) {
                throw py::type_error(std::string(error.what()) + " (message " + std::to_string(i) + ")");
            }
        }
    }
    std::vector<std::shared_ptr<Document>> documents(count);
    {
        WithoutGil release;
        for (size_t i = 0; i < count; ++i) {
            documents[i] = parseDocument(views[i].first ? QByteArray(views[i].first, views[i].second) : copies[i],
                                         settings);
        }
    }
    py::list result(count);
    for (size_t i = 0; i < count; ++i) {
        result[i] = wrap(topOf(documents[i]));
    }
    return result;
}

PyObject *parseManyFunction(PyObject *, PyObject *args, PyObject *kwargs)
{
    PyObject *messages = nullptr;
    ParseSettings settings;
    if (!readParseArguments(args, kwargs, "O|$pps:parse_many", "messages", messages, settings)) {
        return nullptr;
    }
    return guarded([&] { return parseList(py::reinterpret_borrow<py::object>(messages), settings); });
}

PyMethodDef parseManyDef = {
    "parse_many", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(parseManyFunction)),
    METH_VARARGS | METH_KEYWORDS,
    "parse_many(messages, *, warnings=False, decode=False, fallback_charset='')\n--\n\n"
    "Parses each message of an iterable of bytes and returns their Messages, in order.\n\n"
    "The same as [parse(m) for m in messages], but the GIL is let go once for all\n"
    "of them: with several threads parsing small messages, batches of a few dozen\n"
    "let the threads wait less for each other. All of them are held in memory at\n"
    "once. Options as for parse()."
};

PyMethodDef parseDef = {
    "parse", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(parseFunction)), METH_VARARGS | METH_KEYWORDS,
    "parse(data, *, warnings=False, decode=False, fallback_charset='')\n--\n\n"
    "Parses a message from bytes (CRLF or LF line ends) and returns its Message.\n\n"
    "warnings: collect what is malformed (Part.warnings) while parsing. Without it\n"
    "Part.warnings still works: the first use parses the message again, collecting;\n"
    "collecting costs about as much as the parse itself.\n"
    "decode: also decode the bodies of up to 64 KiB while the GIL is let go, for a\n"
    "caller that reads them all: text() and decoded() of them then only copy.\n"
    "fallback_charset: the charset of raw 8-bit header text that is not UTF-8 (ISO-8859-1)."
};

} // namespace

void registerParsing(py::module_ &m)
{
    for (PyMethodDef *definition : { &parseDef, &parseManyDef }) {
        py::object function
            = py::reinterpret_steal<py::object>(PyCFunction_NewEx(definition, nullptr, m.attr("__name__").ptr()));
        if (!function) {
            throw py::error_already_set();
        }
        m.attr(definition->ml_name) = function;
    }
}

} // namespace QuorvelPython
