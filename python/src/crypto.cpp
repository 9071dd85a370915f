// SPDX-License-Identifier: LGPL-2.1-or-later
//
// This file contains the cryptography of the Python module: Part.verify(),
// Part.decrypt() (a Message's above all), the Signature objects they give
// and CryptoError. GnuPG works with the GIL released.

#include "module.h"

#include <quorvel/crypto.h>

#include <pybind11/stl.h>

#include <mutex>

namespace py = pybind11;

namespace QuorvelPython
{

namespace
{

// One signature as Python reads it.
struct PySignature {
    std::string protocol;
    std::string status;
    std::string fingerprint;
    std::vector<std::string> userIds;
    std::vector<std::string> emails;
    // Seconds since the Unix epoch; -1 stands for an unknown time, and the Python getter turns a
    // negative value into None.
    qint64 created = -1;
    std::string hashAlgorithm;
    std::string validity;
    bool matchesFrom = false;
    std::string part;
    std::string error;
};

// Null until registerCrypto() has run, so registration has to come before the first
// raiseCryptoError(). The reference is kept and not released in this code.
PyObject *cryptoError = nullptr;

// Sets Python's error indicator first, because error_already_set picks up the pending error when
// it is constructed. Both steps need the GIL, so callers carry failures out of their GIL-free
// block in local variables and raise afterwards.
[[noreturn]] void raiseCryptoError(const QString &text)
{
    PyErr_SetString(cryptoError, text.toUtf8().constData());
    throw py::error_already_set();
}

// The switch has no default, so a compiler with switch warnings can point out a new enumerator.
// Unknown, and a value outside the enumeration, reach the final return.
std::string validityName(Quorvel::Crypto::KeyValidity validity)
{
    switch (validity) {
    case Quorvel::Crypto::KeyValidity::Undefined:
        return "undefined";
    case Quorvel::Crypto::KeyValidity::Never:
        return "never";
    case Quorvel::Crypto::KeyValidity::Marginal:
        return "marginal";
    case Quorvel::Crypto::KeyValidity::Full:
        return "full";
    case Quorvel::Crypto::KeyValidity::Ultimate:
        return "ultimate";
    case Quorvel::Crypto::KeyValidity::Unknown:
        break;
    }
    return "unknown";
}

// Copies everything into standard C++ types, which pybind11 converts by itself, so the Python
// object needs neither Qt types nor the document's tree. A protocol other than OpenPGP is reported
// as "smime".
PySignature toPySignature(const Quorvel::Crypto::Signature &s)
{
    PySignature p;
    p.protocol = s.protocol() == Quorvel::Crypto::Protocol::OpenPGP ? "openpgp" : "smime";
    p.status = Quorvel::Crypto::Signature::statusName(s.status()).toStdString();
    p.fingerprint = s.fingerprint().toStdString();
    for (const QString &uid : s.userIds()) {
        p.userIds.push_back(uid.toStdString());
    }
    for (const QString &email : s.emails()) {
        p.emails.push_back(email.toStdString());
    }
    p.created = s.creationTime().isValid() ? s.creationTime().toSecsSinceEpoch() : -1;
    p.hashAlgorithm = s.hashAlgorithm().toStdString();
    p.validity = validityName(s.validity());
    p.matchesFrom = s.matchesFrom();
    p.part = s.part().toString().toStdString();
    p.error = s.errorText().toStdString();
    return p;
}

// Turns Python arguments into options; None leaves the library's default in place. It handles
// Python objects, so it has to run before the GIL is released.
Quorvel::Crypto::Options optionsFrom(const py::object &home, const py::object &maxSize)
{
    Quorvel::Crypto::Options options;
    if (!home.is_none()) {
        // Going through str() lets a pathlib.Path serve as well as a plain string.
        options.setHomeDirectory(QString::fromStdString(py::str(home).cast<std::string>()));
    }
    if (!maxSize.is_none()) {
        options.setMaxDecryptedSize(maxSize.cast<qint64>());
    }
    return options;
}

// Works in three steps: options are read with the GIL held, the check runs without it, and the
// list is built with it again. Signatures and errors cross between the steps in the locals
// declared before the block.
py::list verifyPart(const Part &part, const py::object &home)
{
    const Quorvel::Crypto::Options options = optionsFrom(home, py::none());
    QList<Quorvel::Crypto::Signature> signatures;
    Quorvel::Crypto::ErrorCode error = Quorvel::Crypto::ErrorCode::NoError;
    QString errorText;
    {
        // The GIL is given up before the mutex is taken. A thread waiting for the mutex while
        // holding the GIL could deadlock with a mutex holder that needs the GIL. Destruction runs
        // in reverse, so the mutex is free before the GIL is taken back.
        WithoutGil release;
        std::lock_guard<std::mutex> lock(part.document->mutex);
        if (!Quorvel::Crypto::isVerifiable(part.node)) {
            error = Quorvel::Crypto::ErrorCode::NotApplicable;
        } else {
            Quorvel::Crypto::VerificationResult result = Quorvel::Crypto::verify(part.node, options);
            error = result.error();
            errorText = result.errorText();
            signatures = result.signatures();
        }
    }
    if (error == Quorvel::Crypto::ErrorCode::NotApplicable) {
        raiseCryptoError(QStringLiteral("the part is not signed"));
    }
    // Only an error of the whole run raises; the state of a single signature, such as "bad" or
    // "key expired", is reported in its own list entry.
    if (error != Quorvel::Crypto::ErrorCode::NoError) {
        raiseCryptoError(errorText);
    }
    py::list out;
    for (const Quorvel::Crypto::Signature &s : signatures) {
        out.append(py::cast(toPySignature(s)));
    }
    return out;
}

// The plaintext is serialised to bytes and parsed into a new Document, so the returned object has
// its own tree and the encrypted original is not what the caller gets back.
py::object decryptPart(const Part &part, const py::object &home, const py::object &maxSize)
{
    const Quorvel::Crypto::Options options = optionsFrom(home, maxSize);
    QByteArray bytes;
    QString errorText;
    std::shared_ptr<Document> document;
    {
        WithoutGil release;
        {
            // The inner scope ends the lock before parsing, which needs only the local bytes.
            // Other threads can then use the original document while the plaintext is parsed.
            std::lock_guard<std::mutex> lock(part.document->mutex);
            Quorvel::Crypto::DecryptionResult result;
            auto *message = dynamic_cast<Quorvel::Message *>(part.node);
            // Only the document's own top message takes the whole-message path. A message nested
            // inside it is also a Message, but goes through decrypt() like other parts.
            if (message && part.node == part.document->message.get()) {
                const std::unique_ptr<Quorvel::Message> out = Quorvel::Crypto::decryptMessage(message, options, &result);
                if (out) {
                    // The decrypted message is destroyed at the end of this branch, so its bytes
                    // are taken here.
                    bytes = out->encodedContent(false);
                }
            } else {
                result = Quorvel::Crypto::decrypt(part.node, options);
                if (result.content()) {
                    bytes = result.content()->encodedContent(false);
                }
            }
            errorText = result.errorText();
        }
        if (!bytes.isEmpty()) {
            document = parseDocument(bytes, ParseSettings());
        }
    }
    // A null document is the sign of failure, tested only now because raising needs the GIL.
    if (!document) {
        raiseCryptoError(errorText.isEmpty() ? QStringLiteral("nothing to decrypt") : errorText);
    }
    return wrap(topOf(document));
}

} // namespace

PyObject *verifyMethod(PyObject *self, PyObject *args, PyObject *kwargs)
{
    static const char *names[] = { "gnupg_home", nullptr };
    PyObject *home = Py_None;
    // The format makes the argument optional, so home stays None when it is omitted. On failure
    // Python's error is already set and nullptr passes it on. The parsed reference is borrowed,
    // hence reinterpret_borrow below.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O:verify", const_cast<char **>(names), &home)) {
        return nullptr;
    }
    return guarded([&] {
        return py::object(verifyPart(partOfPython(self), py::reinterpret_borrow<py::object>(home)));
    });
}

PyObject *decryptMethod(PyObject *self, PyObject *args, PyObject *kwargs)
{
    static const char *names[] = { "gnupg_home", "max_size", nullptr };
    PyObject *home = Py_None;
    PyObject *maxSize = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|OO:decrypt", const_cast<char **>(names), &home, &maxSize)) {
        return nullptr;
    }
    return guarded([&] {
        return decryptPart(partOfPython(self), py::reinterpret_borrow<py::object>(home),
                           py::reinterpret_borrow<py::object>(maxSize));
    });
}

// Has to run before verify() returns a signature, since py::cast() needs the registered class.
void registerCrypto(py::module_ &module)
{
    py::class_<PySignature>(module, "Signature", "One signature and what GnuPG says of it.")
        .def_readonly("protocol", &PySignature::protocol, "\"openpgp\" or \"smime\".")
        .def_readonly("status", &PySignature::status,
                      "\"good\", \"bad\", \"no public key\", \"key expired\", \"key revoked\", "
                      "\"signature expired\", \"unknown algorithm\" or \"error\".")
        .def_readonly("fingerprint", &PySignature::fingerprint, "The signing key's fingerprint (or key id).")
        .def_readonly("user_ids", &PySignature::userIds, "The signer's user ids.")
        .def_readonly("emails", &PySignature::emails, "The signer's addresses, lower case.")
        .def_property_readonly(
            "created",
            [](const PySignature &s) -> py::object {
                if (s.created < 0) {
                    return py::none();
                }
                py::module_ datetime = py::module_::import("datetime");
                // Passing the UTC zone gives an aware datetime; without it the result would be
                // naive local time. A created value of 0 gives 1970-01-01 00:00:00+00:00.
                return datetime.attr("datetime").attr("fromtimestamp")(s.created, datetime.attr("timezone").attr("utc"));
            },
            "When the signature was made, a datetime in UTC; None when not known.")
        .def_readonly("hash_algorithm", &PySignature::hashAlgorithm, "The hash, as \"SHA256\".")
        .def_readonly("validity", &PySignature::validity,
                      "GpgME's validity of the key: \"unknown\", \"undefined\", \"never\", \"marginal\", \"full\" "
                      "or \"ultimate\".")
        .def_readonly("matches_from", &PySignature::matchesFrom,
                      "Whether one of the signer's addresses is in the message's From.")
        .def_readonly("part", &PySignature::part, "The address of the signed node (\"\" for the top).")
        .def_readonly("error", &PySignature::error, "GnuPG's words when the status is not good.")
        .def_property_readonly("is_good", [](const PySignature &s) { return s.status == "good"; })
        .def("__repr__", [](const PySignature &s) {
            return "<Signature " + s.status + " " + s.fingerprint + ">";
        });
    // Deriving from RuntimeError lets callers catch it as either type. The name needs its dotted
    // module prefix, which PyErr_NewException requires.
    cryptoError = PyErr_NewException("quorvel._quorvel.CryptoError", PyExc_RuntimeError, nullptr);
    if (!cryptoError) {
        throw py::error_already_set();
    }
    // The module attribute takes a reference of its own, so cryptoError stays valid even if Python
    // code deletes the attribute.
    module.attr("CryptoError") = py::reinterpret_borrow<py::object>(cryptoError);
}

} // namespace QuorvelPython
