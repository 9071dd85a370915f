// SPDX-License-Identifier: LGPL-2.1-or-later
//
// This file contains Message.dkim_verify() of the Python module, built when
// the DKIM library is: the DKIM-Signature fields of a top-level message
// checked on the bytes it was parsed from, keys from DNS or from a dict.
// The check, lookups and hashing included, runs without the GIL.

#include "module.h"

#include <quorvel/dkim.h>

namespace py = pybind11;

namespace QuorvelPython
{

namespace
{

// A negative number stands for an absent one and becomes None. Zero stays a number: a body_length
// of 0 reaches Python as 0, not as None.
py::object orNone(qint64 value)
{
    return value < 0 ? py::object(py::none()) : py::object(py::int_(value));
}

py::str text(const QByteArray &bytes)
{
    return toPy(bytes);
}

// A str is taken as its UTF-8 bytes, while bytes go through bytesArgument(); what only names the
// argument in the error raised.
QByteArray textOrBytes(const py::handle &value, const char *what)
{
    if (PyUnicode_Check(value.ptr()))
        return QByteArray::fromStdString(value.cast<std::string>());
    if (PyBytes_Check(value.ptr()))
        return bytesArgument(py::reinterpret_borrow<py::object>(value), what);
    throw py::type_error(std::string("dkim_verify(): ") + what + " must be str or bytes");
}

} // namespace

py::object dkimVerify(const Part &part, const py::object &keys)
{
    if (part.node != part.document->message.get())
        throw py::value_error("dkim_verify() checks a top-level message: the bytes of an inner one are not kept");
    std::unique_ptr<Quorvel::Dkim::KeyResolver> resolver;
    // An empty dict is not None: it gives a KeyMap without records, and no DnsResolver is made.
    if (keys.is_none()) {
        resolver = std::make_unique<Quorvel::Dkim::DnsResolver>();
    } else {
        if (!PyDict_Check(keys.ptr()))
            throw py::type_error("dkim_verify(): keys must be a dict of \"selector._domainkey.domain\" to a "
                                 "key record, or None");
        auto map = std::make_unique<Quorvel::Dkim::KeyMap>();
        for (const auto &item : py::reinterpret_borrow<py::dict>(keys)) {
            const QByteArray name = textOrBytes(item.first, "a name");
            // A name may carry several records, each inserted under that same name; an empty list
            // or tuple inserts none. A str or bytes value is one record, not a sequence.
            if (PyList_Check(item.second.ptr()) || PyTuple_Check(item.second.ptr())) {
                for (const py::handle &record : item.second)
                    map->insert(name, textOrBytes(record, "a key record"));
            } else {
                map->insert(name, textOrBytes(item.second, "a key record"));
            }
        }
        resolver = std::move(map);
    }
    QByteArray source;
    {
        // The mutex covers only this copy, not the lookups and hashing below. QByteArray shares
        // its data until one side writes, so the copy is cheap and keeps its content if
        // document->source is changed meanwhile.
        std::lock_guard<std::mutex> lock(part.document->mutex);
        source = part.document->source;
    }
    QList<Quorvel::Dkim::SignatureResult> results;
    {
        // Nothing in this block may touch a Python object: the keys are already QByteArrays in the
        // resolver, and the results are turned into Python values after it. The resolver is
        // declared outside, so it outlives the verifier that is given its pointer.
        WithoutGil release;
        Quorvel::Dkim::Verifier verifier(resolver.get());
        results = verifier.verify(source);
    }
    py::list out;
    // A signature that fails raises nothing here, its status and reason go into its dict; no
    // results give an empty list.
    for (const Quorvel::Dkim::SignatureResult &r : std::as_const(results)) {
        py::dict d;
        d["status"] = text(Quorvel::Dkim::statusName(r.status));
        d["reason"] = text(Quorvel::Dkim::reasonText(r.reason));
        d["domain"] = text(r.domain);
        d["selector"] = text(r.selector);
        d["identity"] = text(r.identity);
        d["algorithm"] = text(r.algorithm);
        d["canonicalization"] = text(r.canonicalization);
        py::list fields;
        for (const QByteArray &name : r.signedFields)
            fields.append(text(name));
        d["signed_fields"] = fields;
        d["body_hash"] = text(r.bodyHashComputed);
        d["body_hash_claimed"] = text(r.bodyHashClaimed);
        d["body_length"] = orNone(r.bodyLength);
        d["unsigned_body_bytes"] = py::int_(r.unsignedBodyBytes);
        d["timestamp"] = orNone(r.timestamp);
        d["expiration"] = orNone(r.expiration);
        d["testing"] = py::bool_(r.testing);
        d["key_bits"] = py::int_(r.keyBits);
        out.append(d);
    }
    return std::move(out);
}

} // namespace QuorvelPython
