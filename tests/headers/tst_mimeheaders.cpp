// SPDX-License-Identifier: LGPL-2.1-or-later

// This file contains the tests of Content-Type, Content-Disposition and
// Content-Transfer-Encoding, and of their enumerations.

#include "testregistry.h"

#include "headertesthelpers.h"

#include <quorvel/content.h>
#include <quorvel/headers.h>

#include <QFile>
#include <QTest>

using namespace Quorvel;

namespace
{

using TestContentType = ParseOpen<Headers::ContentType>;
using TestDisposition = ParseOpen<Headers::ContentDisposition>;
using TestEncoding = ParseOpen<Headers::ContentTransferEncoding>;

} // namespace

// The data tables below use these enumerations as column types. QTest stores each cell through
// Qt's metatype system, so the types are declared to it here, at global scope, where the macro has
// to stand.
Q_DECLARE_METATYPE(Headers::contentCategory)
Q_DECLARE_METATYPE(Headers::contentDisposition)
Q_DECLARE_METATYPE(Headers::contentEncoding)

class TestMimeHeaders : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The casts compare the plain numbers, so reordering the enumerators, or inserting one ahead
    // of a value listed here, fails this test even where code using the names would still compile.
    void enumValues()
    {
        QCOMPARE(int(Headers::Enc7Bit), 0);
        QCOMPARE(int(Headers::EncBinary), 5);
        QCOMPARE(int(Headers::CatAlternativeChild), 3);
        QCOMPARE(int(Headers::DispositionAttachment), 2);
    }

    // Each row also states what the header holds after a failed parse, not just that it failed.
    // The cells must be streamed in the order of the addColumn() calls. An empty "written" means
    // that the header writes nothing at all, not even its field name.
    void contentTypeParse_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("mimeType");
        QTest::addColumn<Headers::contentCategory>("category");
        QTest::addColumn<QByteArray>("written");

        // Parsing lower-cases the type and the parameter name but not the parameter value:
        // Charset=UTF-8 comes back as charset=UTF-8.
        QTest::newRow("lower-cased-with-charset")
            << QByteArray("Text/HTML; Charset=UTF-8") << true << QByteArray("text/html") << Headers::CatSingle
            << QByteArray("Content-Type: text/html; charset=UTF-8");
        // Blanks and the comments (a), (b) and (c) may stand around both halves of the type; none
        // of them reaches the stored type or the written field.
        QTest::newRow("cfws-around-slash")
            << QByteArray(" text (a) / (b) plain (c) ") << true << QByteArray("text/plain") << Headers::CatSingle
            << QByteArray("Content-Type: text/plain");
        // A successful parse of a multipart type also sets the category to CatContainer. The
        // boundary contains '=', which a bare token may not hold, so its quotes have to be written
        // again.
        QTest::newRow("multipart-container")
            << QByteArray("multipart/mixed; boundary=\"=_x\"") << true << QByteArray("multipart/mixed")
            << Headers::CatContainer << QByteArray("Content-Type: multipart/mixed; boundary=\"=_x\"");
        // Without both halves of type/subtype no type is kept: mimeType() is empty after this row
        // and the two that follow, and nothing is written.
        QTest::newRow("no-slash") << QByteArray("text") << false << QByteArray() << Headers::CatSingle << QByteArray();
        QTest::newRow("no-subtype") << QByteArray("text/") << false << QByteArray() << Headers::CatSingle
                                    << QByteArray();
        QTest::newRow("empty") << QByteArray() << false << QByteArray() << Headers::CatSingle << QByteArray();
        // With no semicolon before it, x=y is not read as a parameter. The type read so far stays,
        // and the call still reports failure.
        QTest::newRow("garbage-after-type") << QByteArray("text/plain x=y") << false << QByteArray("text/plain")
                                            << Headers::CatSingle << QByteArray("Content-Type: text/plain");
        // On a failed parameter list the type stays set, the category not.
        QTest::newRow("bad-parameters-multipart")
            << QByteArray("multipart/mixed; boundary") << false << QByteArray("multipart/mixed") << Headers::CatSingle
            << QByteArray("Content-Type: multipart/mixed");
        // An entry that is no parameter makes the field malformed, but takes
        // none of the parameters around it along: the boundary stays.
        QTest::newRow("entry-without-value-after-boundary")
            << QByteArray("multipart/mixed; boundary=\"b1\"; flowed") << false << QByteArray("multipart/mixed")
            << Headers::CatSingle << QByteArray("Content-Type: multipart/mixed; boundary=\"b1\"");
        // The stray quote is dropped from the value of x and does not swallow the boundary after
        // it. Parameters are written in name order, so boundary comes before x although it was
        // read second.
        QTest::newRow("stray-quote-before-boundary")
            << QByteArray("multipart/mixed; x=y\"; boundary=b1") << false << QByteArray("multipart/mixed")
            << Headers::CatSingle << QByteArray("Content-Type: multipart/mixed; boundary=b1; x=y");
        // Here the unmatched quote ends the input: the charset is kept without it, while the
        // result is still false.
        QTest::newRow("stray-quote-after-charset")
            << QByteArray("text/plain; charset=utf-8\"") << false << QByteArray("text/plain") << Headers::CatSingle
            << QByteArray("Content-Type: text/plain; charset=utf-8");
        // The word between type and semicolon is skipped and reading goes on at the semicolon. The
        // boundary survives, but the category stays CatSingle because the parse failed.
        QTest::newRow("word-after-type-before-parameters")
            << QByteArray("multipart/mixed junk; boundary=b1") << false << QByteArray("multipart/mixed")
            << Headers::CatSingle << QByteArray("Content-Type: multipart/mixed; boundary=b1");
        // A type of 71 characters checks that lower-casing covers the whole length and not just
        // short, common names.
        QTest::newRow("long-type-lower-cased")
            << QByteArray("Application/VND.OpenXMLFormats-OfficeDocument.WordprocessingML.Document") << true
            << QByteArray("application/vnd.openxmlformats-officedocument.wordprocessingml.document")
            << Headers::CatSingle
            << QByteArray("Content-Type: application/vnd.openxmlformats-officedocument.wordprocessingml.document");
        // A semicolon with nothing after it is no error, and it is not written back.
        QTest::newRow("empty-parameter-list") << QByteArray("image/png;") << true << QByteArray("image/png")
                                              << Headers::CatSingle << QByteArray("Content-Type: image/png");
    }

    // Runs the same checks whether the parse succeeds or fails, so the state left by a failure is
    // as fixed as that left by a success.
    void contentTypeParse()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, ok);
        QFETCH(QByteArray, mimeType);
        QFETCH(Headers::contentCategory, category);
        QFETCH(QByteArray, written);

        TestContentType ct;
        // The header starts with a type and a parameter that occur in no row. Anything parsing
        // failed to reset would show up: the "empty" row, for example, must end with no type
        // rather than old/type.
        ct.setMimeType("old/type");
        ct.setParameter(QStringLiteral("old"), QStringLiteral("1"));
        QCOMPARE(parseValue(ct, value), ok);
        QCOMPARE(ct.mimeType(), mimeType);
        QCOMPARE(ct.category(), category);
        // With true, as7BitString() puts the field name in front; with false it returns the value
        // alone.
        QCOMPARE(ct.as7BitString(true), written);
        QVERIFY(!ct.hasParameter(QStringLiteral("old")));
    }

    // The usual type and charset=us-ascii are held as shared copies by every
    // header that has them; a change to one header leaves the others alone.
    void sharedValuesChangePerHeader()
    {
        Headers::ContentType first;
        Headers::ContentType second;
        // The two spellings differ in case but parse to the same type and charset. Both headers
        // must be read before the first is changed, or the second could not show a change leaking
        // into it.
        first.from7BitString(QByteArray("text/plain; charset=us-ascii"));
        second.from7BitString(QByteArray("TEXT/Plain; Charset=us-ascii"));
        first.setCharset("utf-8");
        first.setParameter(QStringLiteral("format"), QStringLiteral("flowed"));
        QCOMPARE(first.as7BitString(true), QByteArray("Content-Type: text/plain; charset=utf-8; format=flowed"));
        QCOMPARE(second.as7BitString(true), QByteArray("Content-Type: text/plain; charset=us-ascii"));

        // Parts without a Content-Type all get text/plain; charset=us-ascii.
        Message message;
        // The blank line straight after each delimiter gives both parts an empty head, so their
        // Content-Type can come only from the default.
        message.setContent("Content-Type: multipart/mixed; boundary=b\n\n--b\n\none\n--b\n\ntwo\n--b--\n");
        message.parse();
        const QList<Content *> parts = message.contents();
        // QCOMPARE leaves the function on a mismatch, which keeps the at() calls below within the
        // list.
        QCOMPARE(parts.size(), 2);
        parts.at(0)->contentType()->setCharset("iso-8859-2");
        parts.at(0)->contentType()->setMimeType("text/html");
        QCOMPARE(parts.at(0)->contentType()->as7BitString(false), QByteArray("text/html; charset=iso-8859-2"));
        QCOMPARE(parts.at(1)->contentType()->as7BitString(false), QByteArray("text/plain; charset=us-ascii"));
    }

    // charset() returns the parameter as it was spelled and falls back to the default charset when
    // there is none.
    void contentTypeCharset()
    {
        Headers::ContentType ct;
        ct.from7BitString(QByteArray("Text/HTML; Charset=UTF-8"));
        QCOMPARE(ct.parameter(QStringLiteral("charset")), QStringLiteral("UTF-8"));
        QCOMPARE(ct.charset(), QByteArray("UTF-8"));

        Headers::ContentType plain;
        plain.from7BitString(QByteArray("text/plain"));
        QCOMPARE(plain.charset(), Content::defaultCharset());
        QCOMPARE(plain.charset(), QByteArray("ISO-8859-1"));
        // An empty charset counts as a missing one, so the default is returned again instead of an
        // empty name.
        plain.setCharset("");
        QCOMPARE(plain.charset(), QByteArray("ISO-8859-1"));
        plain.setCharset("koi8-r");
        QCOMPARE(plain.charset(), QByteArray("koi8-r"));
    }

    // Unlike parsing, setMimeType() stores the type exactly as given. The predicates therefore
    // have to ignore case, while mediaType() and subType() return the stored spelling.
    void setMimeTypeKeepsCase()
    {
        Headers::ContentType ct;
        ct.setMimeType("Multipart/Mixed");
        QCOMPARE(ct.mimeType(), QByteArray("Multipart/Mixed"));
        QVERIFY(ct.isMultipart());
        // setMimeType() also derives the category: a multipart type gives CatContainer, and the
        // change to text/plain below brings it back to CatSingle. A category set by hand must thus
        // be set after the type.
        QCOMPARE(ct.category(), Headers::CatContainer);
        QVERIFY(ct.isSubtype("mixed"));
        QVERIFY(ct.isMimeType("multipart/MIXED"));
        QCOMPARE(ct.mediaType(), QByteArray("Multipart"));
        QCOMPARE(ct.subType(), QByteArray("Mixed"));
        ct.setMimeType("text/plain");
        QCOMPARE(ct.category(), Headers::CatSingle);
        ct.setCategory(Headers::CatAlternativeChild);
        QCOMPARE(ct.category(), Headers::CatAlternativeChild);
        // The number is stored and returned as passed, so a range check added to setCategory()
        // would fail here.
        ct.setCategory(static_cast<Headers::contentCategory>(9));
        QCOMPARE(int(ct.category()), 9);
    }

    // The six bool cells of each row follow the column order text, plain, html, image, multipart,
    // partial.
    void mimeTypePredicates_data()
    {
        QTest::addColumn<QByteArray>("mimeType");
        QTest::addColumn<QByteArray>("mediaType");
        QTest::addColumn<QByteArray>("subType");
        QTest::addColumn<bool>("text");
        QTest::addColumn<bool>("plain");
        QTest::addColumn<bool>("html");
        QTest::addColumn<bool>("image");
        QTest::addColumn<bool>("multipart");
        QTest::addColumn<bool>("partial");

        // A header without a type counts as plain text, so isText() and isPlainText() are true
        // although both halves of the type are empty.
        QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray() << true << true << false << false
                               << false << false;
        // "textual" begins with "text", so a mere prefix comparison would wrongly report text
        // here.
        QTest::newRow("textual-is-not-text")
            << QByteArray("textual/plain") << QByteArray("textual") << QByteArray("plain") << false << false << false
            << false << false << false;
        // Without a slash the whole string is the media type. That is enough for isText(), but
        // isPlainText() needs the subtype as well.
        QTest::newRow("text-alone") << QByteArray("text") << QByteArray("text") << QByteArray() << true << false
                                    << false << false << false << false;
        QTest::newRow("html-any-case") << QByteArray("TEXT/Html") << QByteArray("TEXT") << QByteArray("Html") << true
                                       << false << true << false << false << false;
        QTest::newRow("image") << QByteArray("image/png") << QByteArray("image") << QByteArray("png") << false << false
                               << false << true << false << false;
        QTest::newRow("partial") << QByteArray("message/partial") << QByteArray("message") << QByteArray("partial")
                                 << false << false << false << false << false << true;
        // The type is split at the first slash: a/b/c gives "a" and "b/c".
        QTest::newRow("second-slash-in-subtype") << QByteArray("a/b/c") << QByteArray("a") << QByteArray("b/c") << false
                                                 << false << false << false << false << false;
    }

    void mimeTypePredicates()
    {
        QFETCH(QByteArray, mimeType);
        QFETCH(QByteArray, mediaType);
        QFETCH(QByteArray, subType);

        Headers::ContentType ct;
        ct.setMimeType(mimeType);
        QCOMPARE(ct.mediaType(), mediaType);
        QCOMPARE(ct.subType(), subType);
        // A type without a slash has a null subtype, not just an empty one; QCOMPARE on the byte
        // arrays above would not tell the two apart.
        QCOMPARE(ct.subType().isNull(), !mimeType.contains('/'));
        // Shared with the type or taken from literals, both still end in a NUL.
        QCOMPARE(qstrlen(ct.mediaType().constData()), uint(mediaType.size()));
        // For image/png the lengths must be 5 and 3; a media type that ran on into the rest of the
        // type would measure 9. A null subtype measures 0.
        QCOMPARE(qstrlen(ct.subType().constData()), uint(subType.size()));
        // QTEST fetches the expected value from the named column itself, which is why these
        // columns have no QFETCH above.
        QTEST(ct.isText(), "text");
        QTEST(ct.isPlainText(), "plain");
        QTEST(ct.isHTMLText(), "html");
        QTEST(ct.isImage(), "image");
        QTEST(ct.isMultipart(), "multipart");
        QTEST(ct.isPartial(), "partial");
    }

    // Checks whole-word matching from both sides: "tex" is shorter than the stored "text", and
    // "text" is shorter than the stored "textual".
    void mediatypeMatchesWholeWord()
    {
        Headers::ContentType ct;
        ct.setMimeType("text");
        QVERIFY(ct.isMediatype("text"));
        QVERIFY(ct.isMediatype("TEXT"));
        QVERIFY(!ct.isMediatype("tex"));
        // Without a slash there is no subtype to compare with, so the media type must not be taken
        // for one.
        QVERIFY(!ct.isSubtype("text"));
        ct.setMimeType("textual/plain");
        QVERIFY(!ct.isMediatype("text"));
        QVERIFY(ct.isMediatype("textual"));
        QVERIFY(!ct.isSubtype("plai"));
    }

    // Whether the header is empty depends on the type alone.
    void emptyContentType()
    {
        Headers::ContentType ct;
        QVERIFY(ct.isEmpty());
        QVERIFY(ct.isText());
        QVERIFY(ct.isPlainText());
        QCOMPARE(ct.as7BitString(true), QByteArray());
        // A parameter without a type leaves the header empty and unwritten; otherwise a field
        // would go out that has parameters but no type before them.
        ct.setParameter(QStringLiteral("charset"), QStringLiteral("utf-8"));
        QVERIFY(ct.isEmpty());
        QCOMPARE(ct.as7BitString(true), QByteArray());
    }

    void contentTypeAccessors()
    {
        Headers::ContentType ct;
        ct.setMimeType("message/partial");
        ct.setBoundary("b1");
        ct.setId("id@x");
        // The total comes first and the part number second: (3, 2) means part 2 of 3. Both are
        // ints, so the compiler would not notice a swap.
        ct.setPartialParams(3, 2);
        QCOMPARE(ct.boundary(), QByteArray("b1"));
        QCOMPARE(ct.id(), QByteArray("id@x"));
        QCOMPARE(ct.partialNumber(), 2);
        QCOMPARE(ct.partialCount(), 3);
        // The order follows the parameter names, not the calls above. The id is quoted because '@'
        // may not stand in a token.
        QCOMPARE(ct.as7BitString(false),
            QByteArray("message/partial; boundary=b1; id=\"id@x\"; number=2; total=3"));
        ct.setName(QStringLiteral("Grüße.txt"), "UTF-8");
        QCOMPARE(ct.name(), QStringLiteral("Grüße.txt"));
        QCOMPARE(ct.rfc2047Charset(), QByteArray("UTF-8"));
        // "name" sorts between "id" and "number", hence the semicolon on either side. In UTF-8 ü
        // is C3 BC and ß is C3 9F, and the dot is percent-encoded too, as %2E.
        QVERIFY(ct.as7BitString(false).contains("; name*=UTF-8''Gr%C3%BC%C3%9Fe%2Etxt; "));
    }

    // Two results tell the failures apart: -1 for a parameter that is missing or empty, 0 for text
    // that gives no int, whether it is a word or a number too large.
    void partialParameters_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("expected");
        QTest::newRow("missing") << QString() << -1;
        QTest::newRow("empty") << QStringLiteral("") << -1;
        QTest::newRow("not-a-number") << QStringLiteral("two") << 0;
        QTest::newRow("number") << QStringLiteral("7") << 7;
        QTest::newRow("beyond-int") << QStringLiteral("99999999999999999999") << 0;
    }

    void partialParameters()
    {
        QFETCH(QString, number);
        QFETCH(int, expected);
        Headers::ContentType ct;
        ct.setMimeType("message/partial");
        // A null string stands for "do not set the parameter". Testing isEmpty() instead would
        // skip the "empty" row too, and a parameter that is present but empty would go unchecked.
        if (!number.isNull()) {
            ct.setParameter(QStringLiteral("number"), number);
            ct.setParameter(QStringLiteral("total"), number);
        }
        QCOMPARE(ct.partialNumber(), expected);
        QCOMPARE(ct.partialCount(), expected);
    }

    void contentTypeClearKeepsCharset()
    {
        TestContentType ct;
        // The multipart type and the title* parameter give clear() a category, a parameter and a
        // charset to deal with; the first two must go, while the charset stays as spelled.
        QVERIFY(parseValue(ct, "multipart/alternative; title*=utf-8''%C3%A4"));
        ct.clear();
        QVERIFY(ct.isEmpty());
        QCOMPARE(ct.category(), Headers::CatSingle);
        QVERIFY(!ct.hasParameter(QStringLiteral("title")));
        QCOMPARE(ct.rfc2047Charset(), QByteArray("utf-8"));
    }

    // The file name is checked apart from the disposition: several rows fail to give a
    // disposition, write nothing, and still offer the name to the reader.
    void dispositionParse_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<Headers::contentDisposition>("disposition");
        QTest::addColumn<QString>("filename");
        QTest::addColumn<QByteArray>("written");

        QTest::newRow("attachment-upper-case") << QByteArray("ATTACHMENT") << true << Headers::DispositionAttachment
                                               << QString() << QByteArray("Content-Disposition: attachment");
        QTest::newRow("inline-with-filename")
            << QByteArray("inline; FileName=\"a b.txt\"") << true << Headers::DispositionInline
            << QStringLiteral("a b.txt") << QByteArray("Content-Disposition: inline; filename=\"a b.txt\"");
        // The extended value is decoded when read: %C3%A4 in UTF-8 is ä. When written, the dot is
        // encoded as well, so the field differs from its input but means the same.
        QTest::newRow("rfc2231-filename")
            << QByteArray("attachment; filename*=utf-8''%C3%A4.txt") << true << Headers::DispositionAttachment
            << QStringLiteral("ä.txt") << QByteArray("Content-Disposition: attachment; filename*=utf-8''%C3%A4%2Etxt");
        // The quotes around the extended value are not part of it. %F6 is ö in ISO-8859-1, and the
        // value is written back in that same charset.
        QTest::newRow("quoted-rfc2231-filename")
            << QByteArray("attachment; filename*=\"iso-8859-1''Hasenund%F6sche.txt\"") << true
            << Headers::DispositionAttachment << QStringLiteral("Hasenund\u00f6sche.txt")
            << QByteArray("Content-Disposition: attachment; filename*=iso-8859-1''Hasenund%F6sche%2Etxt");
        // Raw bytes beyond ASCII are read as UTF-8, so C3 AB gives ë. As the input names no
        // charset, the field is written with the label UTF-8.
        QTest::newRow("unquoted-utf-8-filename")
            << QByteArray("attachment; filename=ci\xC3\xABle.txt") << true << Headers::DispositionAttachment
            << QStringLiteral("ci\u00eble.txt")
            << QByteArray("Content-Disposition: attachment; filename*=UTF-8''ci%C3%ABle%2Etxt");
        // An unknown disposition fails the parse and resets the value to DispositionNone, so the
        // preset inline must not remain.
        QTest::newRow("form-data-rejected")
            << QByteArray("form-data; name=x") << false << Headers::DispositionNone << QString() << QByteArray();
        // A sender's misspelling must not cost the reader the file name: filename() returns it
        // although the disposition is unknown.
        QTest::newRow("misspelt-type-keeps-filename")
            << QByteArray("attachement; filename=\"f.pdf\"") << false << Headers::DispositionNone
            << QStringLiteral("f.pdf") << QByteArray();
        QTest::newRow("form-data-keeps-filename")
            << QByteArray("form-data; name=x; filename=f.pdf") << false << Headers::DispositionNone
            << QStringLiteral("f.pdf") << QByteArray();
        QTest::newRow("no-type-keeps-filename") << QByteArray("; filename=\"f.pdf\"") << false
                                                << Headers::DispositionNone << QStringLiteral("f.pdf") << QByteArray();
        QTest::newRow("empty") << QByteArray() << false << Headers::DispositionNone << QString() << QByteArray();
        QTest::newRow("garbage-after-type") << QByteArray("inline x") << false << Headers::DispositionInline
                                            << QString() << QByteArray("Content-Disposition: inline");
        // An entry without '=' supplies no file name, yet the disposition read before it stays.
        QTest::newRow("bad-parameters") << QByteArray("attachment; filename") << false << Headers::DispositionAttachment
                                        << QString() << QByteArray("Content-Disposition: attachment");
        QTest::newRow("entry-without-value-after-filename")
            << QByteArray("attachment; filename=\"a.pdf\"; size") << false << Headers::DispositionAttachment
            << QStringLiteral("a.pdf") << QByteArray("Content-Disposition: attachment; filename=\"a.pdf\"");
        QTest::newRow("word-after-type-before-filename")
            << QByteArray("attachment x; filename=a.pdf") << false << Headers::DispositionAttachment
            << QStringLiteral("a.pdf") << QByteArray("Content-Disposition: attachment; filename=a.pdf");
    }

    void dispositionParse()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, ok);
        QFETCH(Headers::contentDisposition, disposition);
        QFETCH(QString, filename);
        QFETCH(QByteArray, written);

        TestDisposition cd;
        // The preset disposition and file name would show in rows where parsing leaves either of
        // them untouched.
        cd.setDisposition(Headers::DispositionInline);
        cd.setFilename(QStringLiteral("old"));
        QCOMPARE(parseValue(cd, value), ok);
        QCOMPARE(cd.disposition(), disposition);
        QCOMPARE(cd.filename(), filename);
        // As with Content-Type, parameters do not count: the rows that keep f.pdf without a
        // disposition are still empty headers.
        QCOMPARE(cd.isEmpty(), disposition == Headers::DispositionNone);
        QCOMPARE(cd.as7BitString(true), written);
    }

    // A quoted boundary* (RFC 2231 forbids the quotes, mailers write them)
    // hid the whole multipart/signed structure when its quotes were kept.
    void quotedExtendedBoundaryRevealsParts()
    {
        // The path is joined to the macro by literal concatenation, so QUORVEL_TEST_DATA must
        // expand to a string literal.
        QFile file(QStringLiteral(QUORVEL_TEST_DATA "/quoted-extended-boundary.eml"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        Message message;
        message.setContent(file.readAll());
        message.parse();
        QCOMPARE(message.contentType()->mimeType(), QByteArray("multipart/signed"));
        // The boundary must come out without its quotes, since the delimiter lines are matched
        // against it; the parts checked below depend on this.
        QCOMPARE(message.contentType()->boundary(), QByteArray("EeQf"));
        const QList<Content *> parts = message.contents();
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts.at(1)->contentType()->mimeType(), QByteArray("application/pgp-signature"));
        QCOMPARE(parts.at(1)->contentDisposition()->filename(), QStringLiteral("Hasenund\u00f6sche.txt"));
    }

    void dispositionWriting()
    {
        Headers::ContentDisposition cd;
        QVERIFY(cd.isEmpty());
        cd.setFilename(QStringLiteral("x"));
        QVERIFY(cd.isEmpty());
        QCOMPARE(cd.as7BitString(true), QByteArray());
        cd.setDisposition(Headers::DispositionAttachment);
        QCOMPARE(cd.as7BitString(false), QByteArray("attachment; filename=x"));
        // No written name belongs to 7, so the whole field is left out even though the file name
        // is still set.
        cd.setDisposition(static_cast<Headers::contentDisposition>(7));
        QCOMPARE(cd.as7BitString(true), QByteArray());
        cd.clear();
        QCOMPARE(cd.disposition(), Headers::DispositionNone);
        QVERIFY(cd.filename().isNull());
    }

    // "decoded" is the state expected right after reading: true for 7bit, 8bit and unknown names,
    // false for the others. "written" keeps the spelling of the input, with outer blanks removed.
    void transferEncodingParse_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<Headers::contentEncoding>("encoding");
        QTest::addColumn<bool>("decoded");
        QTest::addColumn<QByteArray>("written");

        QTest::newRow("7bit") << QByteArray("7bit") << true << Headers::Enc7Bit << true << QByteArray("7bit");
        QTest::newRow("8BIT") << QByteArray("8BIT") << true << Headers::Enc8Bit << true << QByteArray("8BIT");
        QTest::newRow("qp") << QByteArray(" Quoted-Printable ") << true << Headers::EncQuotedPrintable << false
                            << QByteArray("Quoted-Printable");
        QTest::newRow("base64-upper-case")
            << QByteArray("BASE64") << true << Headers::EncBase64 << false << QByteArray("BASE64");
        QTest::newRow("uuencode") << QByteArray("x-uuencode") << true << Headers::EncUuencode << false
                                  << QByteArray("x-uuencode");
        QTest::newRow("uuencode-without-x")
            << QByteArray("UUencode") << true << Headers::EncUuencode << false << QByteArray("UUencode");
        QTest::newRow("uuencode-short-name")
            << QByteArray("x-uue") << true << Headers::EncUuencode << false << QByteArray("x-uue");
        // Binary needs no decoding, but reading it still leaves isDecoded() false, unlike 7bit and
        // 8bit.
        QTest::newRow("binary-counts-as-encoded")
            << QByteArray("binary") << true << Headers::EncBinary << false << QByteArray("binary");
        // An unknown name is handled as 7bit while its token is kept, so writing the header again
        // does not relabel the content.
        QTest::newRow("unknown-kept") << QByteArray("x-gzip64") << true << Headers::Enc7Bit << true
                                      << QByteArray("x-gzip64");
        QTest::newRow("empty") << QByteArray() << false << Headers::Enc7Bit << true << QByteArray();
    }

    void transferEncodingParse()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, ok);
        QFETCH(Headers::contentEncoding, encoding);
        QFETCH(bool, decoded);
        QFETCH(QByteArray, written);

        TestEncoding cte;
        // Starting from base64 and not decoded, the rows that expect Enc7Bit and true prove that
        // parsing sets both, even when it fails on an empty value.
        cte.setEncoding(Headers::EncBase64);
        cte.setDecoded(false);
        QCOMPARE(parseValue(cte, value), ok);
        QCOMPARE(cte.encoding(), encoding);
        QCOMPARE(cte.isDecoded(), decoded);
        QCOMPARE(cte.as7BitString(false), written);
        QCOMPARE(cte.token(), written);
    }

    // setEncoding() writes one fixed spelling per encoding, and the case matters: 7Bit and 8Bit
    // have a capital B, the other names are lower-case.
    void transferEncodingSetEncoding_data()
    {
        QTest::addColumn<Headers::contentEncoding>("encoding");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("7bit") << Headers::Enc7Bit << QByteArray("Content-Transfer-Encoding: 7Bit");
        QTest::newRow("8bit") << Headers::Enc8Bit << QByteArray("Content-Transfer-Encoding: 8Bit");
        QTest::newRow("qp") << Headers::EncQuotedPrintable << QByteArray("Content-Transfer-Encoding: quoted-printable");
        QTest::newRow("base64") << Headers::EncBase64 << QByteArray("Content-Transfer-Encoding: base64");
        QTest::newRow("uuencode") << Headers::EncUuencode << QByteArray("Content-Transfer-Encoding: x-uuencode");
        QTest::newRow("binary") << Headers::EncBinary << QByteArray("Content-Transfer-Encoding: binary");
    }

    void transferEncodingSetEncoding()
    {
        QFETCH(Headers::contentEncoding, encoding);
        QFETCH(QByteArray, written);
        Headers::ContentTransferEncoding cte;
        // Starting from an upper-case token shows that the spelling read is replaced: the base64
        // row must give "base64", although the encoding itself does not change.
        cte.from7BitString(QByteArray("BASE64"));
        cte.setEncoding(encoding);
        QCOMPARE(cte.encoding(), encoding);
        QCOMPARE(cte.as7BitString(true), written);
    }

    // A number without a name is stored and returned by encoding(), while the token read before
    // stays as the written form.
    void transferEncodingOutsideTable()
    {
        Headers::ContentTransferEncoding cte;
        cte.from7BitString(QByteArray("BASE64"));
        cte.setEncoding(static_cast<Headers::contentEncoding>(42));
        QCOMPARE(int(cte.encoding()), 42);
        QCOMPARE(cte.as7BitString(false), QByteArray("BASE64"));
    }

    // A header that was never set writes nothing but still answers with usable defaults: 7bit,
    // decoded, nothing to encode.
    void freshTransferEncoding()
    {
        Headers::ContentTransferEncoding cte;
        QVERIFY(cte.isEmpty());
        QCOMPARE(cte.as7BitString(true), QByteArray());
        QCOMPARE(cte.encoding(), Headers::Enc7Bit);
        QVERIFY(cte.isDecoded());
        QVERIFY(!cte.needToEncode());
    }

    // Encoding is needed when two things hold together: the content is decoded, and the encoding
    // is one that transforms it, here quoted-printable or base64. The steps change one of the two
    // at a time.
    void needToEncode()
    {
        Headers::ContentTransferEncoding cte;
        cte.from7BitString(QByteArray("binary"));
        QVERIFY(!cte.isDecoded());
        QVERIFY(!cte.needToEncode());
        // setEncoding() leaves the decoded flag as it was. It is still false from reading
        // "binary", so content counted as already encoded is not encoded a second time.
        cte.setEncoding(Headers::EncQuotedPrintable);
        QVERIFY(!cte.needToEncode());
        cte.setDecoded(true);
        QVERIFY(cte.needToEncode());
        cte.setEncoding(Headers::EncBase64);
        QVERIFY(cte.needToEncode());
        // The content is still decoded, but 8bit passes it through unchanged, so there is nothing
        // to encode.
        cte.setEncoding(Headers::Enc8Bit);
        QVERIFY(!cte.needToEncode());
        cte.clear();
        QVERIFY(cte.isEmpty());
        QCOMPARE(cte.encoding(), Headers::Enc7Bit);
        QVERIFY(cte.isDecoded());
    }
};

// A class with Q_OBJECT defined in a .cpp file needs its moc output included there, after the
// class definition; without the include below the meta-object code would be missing at link time.
QUORVEL_TEST(TestMimeHeaders)
#include "tst_mimeheaders.moc"
