// SPDX-License-Identifier: LGPL-2.1-or-later

#ifndef QUORVEL_PYTHON_MODULE_H
#define QUORVEL_PYTHON_MODULE_H

// This file contains the Python classes of the module that its files share:
// Part and Message, and the functions that make them.

#include "pythonbridge.h"

namespace QuorvelPython
{

/// A node of a parsed message, as Python sees it. It keeps the whole message
/// alive, and the encapsulated message it belongs to, if any.
struct Part {
    std::shared_ptr<Document> document;
    Quorvel::Content *node = nullptr;
    QSharedPointer<Quorvel::Message> encapsulated;
    /// The media type as read with the walk; null when not read yet.
    QByteArray mimeType;
};

/// A message: the top node, or one encapsulated in a message/rfc822 part.
struct MessagePart : Part {
};

/// The Message of a document's top node.
MessagePart topOf(const std::shared_ptr<Document> &document);
/// part as a Python Message when it is a message node, else as a Part.
pybind11::object wrap(const Part &part);
/// UTF-8 bytes or text as a Python str.
pybind11::str toPy(const QByteArray &utf8);
pybind11::str toPy(const QString &text);

/// The edits of editing.cpp, each with the GIL held; they raise the Python
/// error (ValueError, KeyError) for arguments that do not fit.
/// Appends a field, as Python's email message[name] = value does.
void appendField(const Part &part, const QString &name, const QString &value);
/// Deletes every field called name (ASCII case ignored); none is no error.
void deleteFields(const Part &part, const QString &name);
/// Sets the first field called name to value in place; KeyError for none.
void replaceField(const Part &part, const QString &name, const QString &value);
/// Takes child, a part below part, out of its multipart.
void removePart(const Part &part, const Part &child);
/// Writes the heads of the edited nodes with assemble(). The caller holds the
/// document's mutex; needs no GIL.
void writeEdits(Document &document);

/// Adds parse() and parse_many() to the module.
void registerParsing(pybind11::module_ &module);
/// Adds read_mbox(), read_maildir() and list_maildir() to the module.
void registerMailboxes(pybind11::module_ &module);
/// The Part of a Part or Message object.
const Part &partOfPython(PyObject *self);
#ifdef QUORVEL_PYTHON_CRYPTO
/// Adds Signature and CryptoError to the module.
void registerCrypto(pybind11::module_ &module);
/// Part.verify(gnupg_home=None) and Part.decrypt(gnupg_home=None, max_size=None).
PyObject *verifyMethod(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *decryptMethod(PyObject *self, PyObject *args, PyObject *kwargs);
#endif
#ifdef QUORVEL_PYTHON_DKIM
/// Message.dkim_verify(keys=None), in dkim.cpp: one dict per signature.
pybind11::object dkimVerify(const Part &part, const pybind11::object &keys);
#endif

// Runs body, turning what it throws into the Python error.
template<typename Body>
inline PyObject *guarded(Body &&body) noexcept
{
    try {
        return body().release().ptr();
    } catch (pybind11::error_already_set &error) {
        error.restore();
    } catch (const pybind11::builtin_exception &error) {
        error.set_error();
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
    } catch (const std::exception &error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
    }
    return nullptr;
}

} // namespace QuorvelPython

#endif
