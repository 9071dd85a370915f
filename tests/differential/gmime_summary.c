/* SPDX-License-Identifier: LGPL-2.1-or-later */

/* This file contains GMime's side of the differential test: the summary of
 * tests/differential/README.md for each message file, as GMime 3 reads it
 * with its default parser options. GMime serves as a reference here only. */

#include <gmime/gmime.h>

#include <stdio.h>
#include <string.h>

/* Backslash, tab, CR and LF escaped, so that a value is one field of one
 * line and the driver reads back its bytes exactly. */
static void put_escaped(const char *text)
{
    /* The text is a C string, so output stops at the first NUL byte; an empty string writes
       nothing. */
    for (; *text; ++text) {
        switch (*text) {
        case '\\':
            fputs("\\\\", stdout);
            break;
        case '\t':
            fputs("\\t", stdout);
            break;
        case '\n':
            fputs("\\n", stdout);
            break;
        case '\r':
            fputs("\\r", stdout);
            break;
        default:
            putchar(*text);
        }
    }
}

/* Keeps a missing value apart from an empty one: NULL prints "-", the empty string prints "=", and
   a value that is itself a dash prints "=-". */
static void put_value(const char *text)
{
    if (text) {
        putchar('=');
        put_escaped(text);
    } else {
        putchar('-');
    }
}

/* Groups are flattened to their members, as for the other peers. */
static void put_addresses(InternetAddressList *list)
{
    /* A NULL list counts as zero entries, so the field is then written with its name alone. */
    int i, n = list ? internet_address_list_length(list) : 0;
    for (i = 0; i < n; i++) {
        InternetAddress *address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
            putchar('\t');
            put_value(internet_address_mailbox_get_addr((InternetAddressMailbox *)address));
        } else if (INTERNET_ADDRESS_IS_GROUP(address)) {
            /* Members are printed in place of the group, each with its own leading tab. An empty
               group therefore adds nothing to the line. */
            put_addresses(internet_address_group_get_members((InternetAddressGroup *)address));
        }
    }
}

/* The names must match those of decoderName() in quorvel_summary.cpp, since they are compared as
   text. Encodings that leave the bytes as they are, such as 7bit and 8bit, fall under "identity". */
static const char *decoder_name(GMimeContentEncoding encoding)
{
    switch (encoding) {
    case GMIME_CONTENT_ENCODING_BASE64:
        return "base64";
    case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE:
        return "quoted-printable";
    case GMIME_CONTENT_ENCODING_UUENCODE:
        return "uuencode";
    default:
        return "identity";
    }
}

/* For an object that is no GMimePart, such as a multipart, the disposition's filename parameter is
   tried first and the content type's name parameter second. NULL means that neither is there. */
static const char *file_name_of(GMimeObject *object)
{
    const char *name;
    if (GMIME_IS_PART(object))
        return g_mime_part_get_filename((GMimePart *)object);
    name = g_mime_object_get_content_disposition_parameter(object, "filename");
    return name ? name : g_mime_object_get_content_type_parameter(object, "name");
}

/* Appends the leaf fields to the node line that put_node() has begun. The content is written
   decoded to a memory stream, so length and SHA-256 are those of the decoded bytes. The caller
   ends the line. */
static void put_leaf(GMimePart *part)
{
    GMimeDataWrapper *content = g_mime_part_get_content(part);
    GMimeStream *out = g_mime_stream_mem_new();
    GByteArray *bytes;
    gchar *digest;

    /* A part without content leaves the stream empty, which gives length 0 and the digest of no
       bytes. */
    if (content)
        g_mime_data_wrapper_write_to_stream(content, out);
    /* The array belongs to the stream, so the stream is released only after the length has been
       printed. */
    bytes = g_mime_stream_mem_get_byte_array((GMimeStreamMem *)out);
    digest = g_compute_checksum_for_data(G_CHECKSUM_SHA256, bytes->data, bytes->len);
    printf("\tleaf\t%s\t%u\t%s", decoder_name(g_mime_part_get_content_encoding(part)), bytes->len, digest);
    g_free(digest);
    g_object_unref(out);
}

/* Prints the line of one node, then its subtree depth first. The object may be NULL, as when a
   message has no MIME part; it then gets empty fields and the empty leaf. */
static void put_node(GMimeObject *object, const char *address, int depth)
{
    GMimeContentType *type = object ? g_mime_object_get_content_type(object) : NULL;
    const char *disposition = object ? g_mime_object_get_disposition(object) : NULL;
    /* GMime 3 returns a newly allocated string here, unlike the disposition above, so only this
       one is freed. */
    char *mime_type = type ? g_mime_content_type_get_mime_type(type) : NULL;

    printf("node\t%s\t", address);
    put_escaped(mime_type ? mime_type : "");
    g_free(mime_type);
    putchar('\t');
    put_value(type ? g_mime_content_type_get_parameter(type, "charset") : NULL);
    putchar('\t');
    fputs(disposition ? disposition : "-", stdout);
    putchar('\t');
    put_value(object ? file_name_of(object) : NULL);

    /* The depth bound keeps a hostile nesting from exhausting the stack;
     * the corpus nests a handful of levels. */
    if (GMIME_IS_MULTIPART(object) && depth < 100) {
        /* The root has depth 0, so containers are opened down to depth 99. A multipart or message
           part at depth 100 is no GMimePart and ends in the last branch. */
        GMimeMultipart *multipart = (GMimeMultipart *)object;
        int i, n = g_mime_multipart_get_count(multipart);
        /* The node's own line has to end before the recursion, or the children's lines would run
           into it. */
        fputs("\tcontainer\n", stdout);
        for (i = 0; i < n; i++) {
            /* The word "root" is not part of the child addresses: the second child of the root is
               "2", and the third child of that is "2.3". */
            char *child = strcmp(address, "root") == 0 ? g_strdup_printf("%d", i + 1)
                                                       : g_strdup_printf("%s.%d", address, i + 1);
            put_node(g_mime_multipart_get_part(multipart, i), child, depth + 1);
            g_free(child);
        }
    } else if (GMIME_IS_MESSAGE_PART(object) && depth < 100) {
        GMimeMessage *message = g_mime_message_part_get_message((GMimeMessagePart *)object);
        fputs("\tcontainer\n", stdout);
        /* Without an encapsulated message the node stays a container that has no children. */
        if (message) {
            char *child = strcmp(address, "root") == 0 ? g_strdup("1") : g_strdup_printf("%s.1", address);
            put_node(g_mime_message_get_mime_part(message), child, depth + 1);
            g_free(child);
        }
    } else if (GMIME_IS_PART(object)) {
        put_leaf((GMimePart *)object);
        putchar('\n');
    } else {
        /* No body at all: an empty leaf. */
        printf("\tleaf\tidentity\t0\t%s\n",
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    }
}

/* put_addresses() puts a tab before each mailbox, so the names from, to and cc are written without
   one. Each newline that ends a field is written at the start of the next. */
static void put_message(GMimeMessage *message)
{
    GDateTime *date = g_mime_message_get_date(message);
    fputs("subject\t", stdout);
    put_value(g_mime_message_get_subject(message));
    fputs("\nfrom", stdout);
    put_addresses(g_mime_message_get_from(message));
    fputs("\nto", stdout);
    put_addresses(g_mime_message_get_to(message));
    fputs("\ncc", stdout);
    put_addresses(g_mime_message_get_cc(message));
    fputs("\nmessage-id\t", stdout);
    put_value(g_mime_message_get_message_id(message));
    if (date)
        printf("\ndate\t=%lld\n", (long long)g_date_time_to_unix(date));
    else
        fputs("\ndate\t-\n", stdout);
    put_node(g_mime_message_get_mime_part(message), "root", 0);
}

/* Exits with 2 when no file is given, 1 when some file could not be opened, and 0 otherwise. A
   file that yields no message gets an error line but does not change the status. */
int main(int argc, char **argv)
{
    int i, status = 0;

    if (argc < 2) {
        fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }
    g_mime_init();
    for (i = 1; i < argc; i++) {
        GMimeStream *stream = g_mime_stream_file_open(argv[i], "rb", NULL);
        GMimeParser *parser;
        GMimeMessage *message;

        /* An unreadable file leaves no block on stdout, and the files after it are still read. */
        if (!stream) {
            fprintf(stderr, "cannot read %s\n", argv[i]);
            status = 1;
            continue;
        }
        parser = g_mime_parser_new_with_stream(stream);
        /* The parser holds its own reference to the stream, so this one can go at once. */
        g_object_unref(stream);
        message = g_mime_parser_construct_message(parser, NULL);
        g_object_unref(parser);
        fputs("message\t", stdout);
        put_escaped(argv[i]);
        putchar('\n');
        if (message) {
            put_message(message);
            g_object_unref(message);
        } else {
            fputs("error\tno message\n", stdout);
        }
        fputs("end\n", stdout);
    }
    g_mime_shutdown();
    return status;
}
