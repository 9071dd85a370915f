/* SPDX-License-Identifier: LGPL-2.1-or-later */

/* This file contains the GMime peer of the cryptography interoperability
 * test: it verifies, decrypts, signs and encrypts a message with GMime's
 * own crypto functions (through its GpgME contexts), so that Quorvel's
 * output is checked by another implementation and Quorvel reads GMime's.
 *
 *   gmime_crypto verify FILE             one status per line: good, bad, ...
 *   gmime_crypto decrypt FILE            the decrypted entity on stdout
 *   gmime_crypto sign pgp|smime KEY FILE the signed message on stdout
 *   gmime_crypto encrypt pgp|smime TO FILE  the encrypted message on stdout
 *   gmime_crypto verify-many FILE...     parse and verify each, then print
 *                                        "good N of M in S seconds"
 *
 * The exit status is 0 on success, 1 on a failed operation, 2 on misuse. */

#include <gmime/gmime.h>

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

/* Carries out one GMime operation per run, chosen by the first argument, with results on stdout
   and messages on stderr. A file is parsed into a message, main() picks out its top MIME part, and
   the type of that part decides which verify or decrypt function applies. Signing and encrypting
   put the new part in place of the old one and write the whole message, while decrypting writes
   the decrypted part alone. The part is borrowed from the message, so the message must be released
   after the last use of the part. */
static GMimeMessage *load(const char *path)
{
    GError *err = NULL;
    GMimeStream *stream = g_mime_stream_fs_open(path, O_RDONLY, 0, &err);
    if (!stream) {
        fprintf(stderr, "%s\n", err ? err->message : "cannot open");
        return NULL;
    }
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage *message = g_mime_parser_construct_message(parser, NULL);
    g_object_unref(parser);
    g_object_unref(stream);
    return message;
}

static void writeObject(GMimeObject *object)
{
    GMimeStream *out = g_mime_stream_pipe_new(1);
    /* Without this, releasing the stream would close file descriptor 1, the standard output of the
       process. */
    g_mime_stream_pipe_set_owner(GMIME_STREAM_PIPE(out), FALSE);
    g_mime_object_write_to_stream(object, NULL, out);
    g_mime_stream_flush(out);
    g_object_unref(out);
}

/* The status is a set of bits, several of which can be set together, so the order of the tests
   decides. Trouble is looked for first: a valid signature by an expired key gives "key expired",
   not "good". A status with none of the tested bits gives "error". */
static const char *statusName(GMimeSignatureStatus status)
{
    if (status & GMIME_SIGNATURE_STATUS_RED)
        return "bad";
    if (status & GMIME_SIGNATURE_STATUS_KEY_MISSING)
        return "no public key";
    if (status & GMIME_SIGNATURE_STATUS_KEY_REVOKED)
        return "key revoked";
    if (status & GMIME_SIGNATURE_STATUS_KEY_EXPIRED)
        return "key expired";
    if (status & GMIME_SIGNATURE_STATUS_SIG_EXPIRED)
        return "signature expired";
    if (status & (GMIME_SIGNATURE_STATUS_VALID | GMIME_SIGNATURE_STATUS_GREEN))
        return "good";
    return "error";
}

/* Takes over the list and releases it. The result is an exit status that tells whether there were
   signatures to print, not whether they are good: a single bad one prints "bad" and returns 0, so
   the caller has to read the lines. */
static int printSignatures(GMimeSignatureList *list, GError *err)
{
    if (!list) {
        fprintf(stderr, "%s\n", err ? err->message : "no signatures");
        return 1;
    }
    int n = g_mime_signature_list_length(list);
    for (int i = 0; i < n; i++) {
        GMimeSignature *sig = g_mime_signature_list_get_signature(list, i);
        printf("%s\n", statusName(g_mime_signature_get_status(sig)));
    }
    g_object_unref(list);
    return n > 0 ? 0 : 1;
}

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    g_mime_init();
    const char *mode = argv[1];
    /* Failure is the default; only a branch that completes its work changes it. */
    int rc = 1;
    GError *err = NULL;
    if (!strcmp(mode, "verify-many")) {
        struct timespec start, end;
        int good = 0;
        /* The monotonic clock is not affected by changes to the system time. The span covers
           loading as well as verifying. */
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (int i = 2; i < argc; i++) {
            GMimeMessage *message = load(argv[i]);
            /* A file that cannot be loaded is skipped but still counts in the total: with three
               files and one unreadable, at best "good 2 of 3" is printed and the exit status is 1. */
            if (!message)
                continue;
            GMimeObject *part = g_mime_message_get_mime_part(message);
            if (GMIME_IS_MULTIPART_SIGNED(part)) {
                GMimeSignatureList *list = g_mime_multipart_signed_verify(GMIME_MULTIPART_SIGNED(part), GMIME_VERIFY_NONE, &err);
                if (list) {
                    int n = g_mime_signature_list_length(list);
                    /* Starting from n > 0 keeps an empty list from counting as good; after that,
                       one signature that is not good spoils the message. */
                    int all = n > 0;
                    for (int j = 0; j < n; j++)
                        all = all && !strcmp(statusName(g_mime_signature_get_status(g_mime_signature_list_get_signature(list, j))), "good");
                    good += all;
                    g_object_unref(list);
                }
                /* GLib expects the error to be null when it is passed to the next call, so it is
                   reset in each round. */
                g_clear_error(&err);
            }
            g_object_unref(message);
        }
        clock_gettime(CLOCK_MONOTONIC, &end);
        /* The nanosecond difference may be negative and still adds up: from 1.9 s to 2.1 s gives 1
           + (-0.8) = 0.2. */
        printf("good %d of %d in %.3f seconds\n", good, argc - 2,
            (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9);
        g_mime_shutdown();
        return good == argc - 2 ? 0 : 1;
    }
    if (!strcmp(mode, "verify") || !strcmp(mode, "decrypt")) {
        GMimeMessage *message = load(argv[2]);
        if (!message)
            return 1;
        GMimeObject *part = g_mime_message_get_mime_part(message);
        if (!strcmp(mode, "verify")) {
            if (GMIME_IS_MULTIPART_SIGNED(part))
                rc = printSignatures(g_mime_multipart_signed_verify(GMIME_MULTIPART_SIGNED(part), GMIME_VERIFY_NONE, &err), err);
            else if (GMIME_IS_APPLICATION_PKCS7_MIME(part))
                rc = printSignatures(g_mime_application_pkcs7_mime_verify(GMIME_APPLICATION_PKCS7_MIME(part),
                                         GMIME_VERIFY_NONE, NULL, &err), err);
        } else {
            GMimeObject *plain = NULL;
            if (GMIME_IS_MULTIPART_ENCRYPTED(part))
                plain = g_mime_multipart_encrypted_decrypt(GMIME_MULTIPART_ENCRYPTED(part), GMIME_DECRYPT_NONE, NULL, NULL, &err);
            else if (GMIME_IS_APPLICATION_PKCS7_MIME(part))
                plain = g_mime_application_pkcs7_mime_decrypt(GMIME_APPLICATION_PKCS7_MIME(part), GMIME_DECRYPT_NONE, NULL, NULL, &err);
            if (plain) {
                writeObject(plain);
                g_object_unref(plain);
                rc = 0;
            } else {
                /* For a part of neither encrypted type no decrypt function ran, so err is still
                   null and the fixed text is printed. */
                fprintf(stderr, "%s\n", err ? err->message : "not encrypted");
            }
        }
        g_object_unref(message);
    } else if ((!strcmp(mode, "sign") || !strcmp(mode, "encrypt")) && argc == 5) {
        const int smime = !strcmp(argv[2], "smime");
        GMimeMessage *message = load(argv[4]);
        if (!message)
            return 1;
        GMimeObject *part = g_mime_message_get_mime_part(message);
        GMimeObject *result = NULL;
        GMimeCryptoContext *ctx = smime ? g_mime_pkcs7_context_new() : g_mime_gpg_context_new();
        if (!strcmp(mode, "sign")) {
            result = (GMimeObject *)g_mime_multipart_signed_sign(ctx, part, argv[3], &err);
        } else {
            GPtrArray *recipients = g_ptr_array_new();
            /* The array only borrows the argument string. It has no free function for its
               elements, so freeing the array below leaves argv alone. */
            g_ptr_array_add(recipients, argv[3]);
            if (smime)
                result = (GMimeObject *)g_mime_application_pkcs7_mime_encrypt(part, GMIME_ENCRYPT_NONE, recipients, &err);
            else
                result = (GMimeObject *)g_mime_multipart_encrypted_encrypt(ctx, part, FALSE, NULL, GMIME_ENCRYPT_NONE,
                    recipients, &err);
            g_ptr_array_free(recipients, TRUE);
        }
        if (result) {
            /* The message takes its own reference to the new part, so the one held here is dropped
               right after. */
            g_mime_message_set_mime_part(message, result);
            g_object_unref(result);
            writeObject(GMIME_OBJECT(message));
            rc = 0;
        } else {
            fprintf(stderr, "%s\n", err ? err->message : "failed");
        }
        g_object_unref(ctx);
        g_object_unref(message);
    } else {
        return 2;
    }
    if (err)
        g_error_free(err);
    g_mime_shutdown();
    return rc;
}
