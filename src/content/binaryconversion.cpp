// SPDX-License-Identifier: LGPL-2.1-or-later

// Turns a text node in which the scanners found uuencoded or yEnc files into
// a tree: a multipart/mixed container of the text and one attachment per
// file, or a message/partial node for one piece of a split file.

#include "content/binaryconversion_p.h"

#include "content/content_p.h"
#include "diagnostics/parsecontext_p.h"
#include "headers/fieldreader_p.h"
#include "scanners/uuencodescanner_p.h"
#include "scanners/yencscanner_p.h"

#include <quorvel/utils.h>

#include <QCryptographicHash>
#include <QString>

#include <cstring>

namespace Quorvel
{

namespace
{

enum class BlockKind { Uuencoded, Yenc };

struct ScanResult
{
    QByteArray text;
    QList<QByteArray> blocks;
    QList<QByteArray> fileNames;
    QList<QByteArray> mediaTypes;
    int pieceNumber;
    int pieceTotal;
};

// Whether the head has a field called name. extractFieldValue cannot tell an
// empty field from a missing one, and the uuencode scanner treats the two
// apart.
bool headHasField(const QByteArray &head, const char *name)
{
    const qsizetype n = qsizetype(std::strlen(name));
    const qsizetype size = head.size();
    for (qsizetype lineStart = 0; lineStart < size;) {
        if (lineStart + n < size && qstrnicmp(head.constData() + lineStart, name, n) == 0
            && head.at(lineStart + n) == ':') {
            return true;
        }
        const qsizetype lf = head.indexOf('\n', lineStart);
        if (lf < 0) {
            break;
        }
        lineStart = lf + 1;
    }
    return false;
}

// A boundary made from the bytes it separates, so that one input gives one
// tree, the same bytes of output and the same JSON in every run (a random
// one made every reading of an archive differ). Lengthened until it is not
// a line of the text part (the files go out in Base64, which holds no '-').
QByteArray contentBoundary(const ScanResult &scan)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(scan.text);
    for (const QByteArray &block : scan.blocks) {
        hash.addData(block);
    }
    QByteArray boundary = "nextPart" + hash.result().toHex().left(24);
    while (scan.text.startsWith("--" + boundary) || scan.text.contains("\n--" + boundary)) {
        boundary += '_';
    }
    return boundary;
}

// Whether the text and the files found in it fit the parts the message may
// still have (ParseOptions::maxParts(), shared with its multipart bodies,
// and, outside any, no more than the text's size allows), taking them if
// so. A text holding more files than that stays text, whole:
// hundreds of thousands of tiny uuencoded files would else cost as much as
// as many parts.
bool takeParts(qsizetype files, const QByteArray &text)
{
    const char *const where = text.constData();
    const qint64 wanted = qint64(files) + 1;
    qint64 *const left = Detail::partsLeft;
    const ParseContext *context = currentParseContext();
    const qint64 available
        = left ? *left : partBudget(context ? context->maxParts : ParseOptions::DefaultMaxParts, text.size());
    if (wanted > available) {
        reportMalformed(DiagnosticCode::TooManyParts, where);
        return false;
    }
    if (left) {
        *left -= wanted;
    }
    return true;
}

bool rewriteNode(ContentPrivate *d, Content *node, const ScanResult &scan, BlockKind kind)
{
    const bool container = scan.pieceNumber < 0 || scan.pieceTotal < 0 || scan.pieceTotal == 1;
    if (container && !takeParts(scan.blocks.size(), d->bodyBytes)) {
        return false;
    }
    Headers::ContentType *ct = node->contentType(true);
    ct->clear();

    if (scan.pieceNumber < 0 || scan.pieceTotal < 0 || scan.pieceTotal == 1) {
        ct->setMimeType("multipart/mixed");
        ct->setBoundary(contentBoundary(scan));
        ct->setCategory(Headers::CatContainer);
        Headers::ContentTransferEncoding *cte = node->contentTransferEncoding(true);
        cte->setEncoding(Headers::Enc7Bit);
        cte->setDecoded(true);
        d->bodyBytes.clear();

        auto *textPart = new Content(node);
        textPart->contentType(true)->setMimeType("text/plain");
        textPart->contentTransferEncoding(true)->setEncoding(Headers::Enc7Bit);
        textPart->setBody(scan.text);
        d->editChildren().append(textPart);

        for (qsizetype i = 0; i < scan.blocks.size(); ++i) {
            auto *file = new Content(node);
            const QString name = QString::fromLatin1(scan.fileNames.at(i));
            Headers::ContentType *fileType = file->contentType(true);
            fileType->setMimeType(scan.mediaTypes.at(i));
            fileType->setName(name, QByteArray());
            Headers::ContentDisposition *disposition = file->contentDisposition(true);
            disposition->setDisposition(Headers::DispositionAttachment);
            disposition->setFilename(name);
            file->setBody(scan.blocks.at(i));
            Headers::ContentTransferEncoding *fileEncoding = file->contentTransferEncoding(true);
            if (kind == BlockKind::Uuencoded) {
                fileEncoding->setEncoding(Headers::EncUuencode);
                fileEncoding->setDecoded(false);
            } else {
                // The yEnc scanner has decoded the bytes already.
                fileEncoding->setEncoding(Headers::EncBinary);
            }
            file->changeEncoding(Headers::EncBase64);
            d->editChildren().append(file);
        }
        return true;
    }

    ct->setMimeType("message/partial");
    ct->setPartialParams(scan.pieceTotal, scan.pieceNumber);
    if (kind == BlockKind::Uuencoded) {
        node->contentTransferEncoding(true)->setEncoding(Headers::Enc7Bit);
    } else {
        node->contentTransferEncoding(true)->setEncoding(Headers::EncBinary);
        node->changeEncoding(Headers::EncBase64);
    }
    return true;
}

} // namespace

bool convertFoundFileBodies(ContentPrivate *d, Content *node)
{
    // One look at the line starts spares nearly every text body both scans
    // and the lookup of the subject.
    bool yencLine = true;
    if (UuencodeScanner::mayFindFiles(d->bodyBytes, yencLine) && convertUuencodedBody(d, node)) {
        return true;
    }
    return yencLine && convertYencBody(d, node);
}

bool convertUuencodedBody(ContentPrivate *d, Content *node)
{
    QByteArray subject = extractFieldValue(d->headBytes, QByteArrayLiteral("Subject"));
    if (subject.isNull() && headHasField(d->headBytes, "Subject")) {
        subject = QByteArray(""); // present but empty: not null
    }
    UuencodeScanner scanner(d->bodyBytes, subject);
    if (!scanner.scan()) {
        return false;
    }
    return rewriteNode(d, node,
        { scanner.text(), scanner.blocks(), scanner.fileNames(), scanner.mediaTypes(), scanner.pieceNumber(),
            scanner.pieceTotal() },
        BlockKind::Uuencoded);
}

bool convertYencBody(ContentPrivate *d, Content *node)
{
    YencScanner scanner(d->bodyBytes);
    if (!scanner.scan()) {
        return false;
    }
    return rewriteNode(d, node,
        { scanner.text(), scanner.blocks(), scanner.fileNames(), scanner.mediaTypes(), scanner.pieceNumber(),
            scanner.pieceTotal() },
        BlockKind::Yenc);
}

} // namespace Quorvel
