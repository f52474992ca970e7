/* The URI parsing interface the shell's core uses (uriParseSingleUriExA and
 * uriFreeUriMembersA with their types), for the Windows build.
 *
 * The core is written against the uriparser library. Its Debian source
 * package cannot be fetched everywhere this program is cross-built, so the
 * Windows build gets this small RFC 3986 parser behind the same names instead:
 * only the members the core reads are here. The Windows test program runs the
 * core's URL tests against it. */
#ifndef TESSMAREN_WIN32_URI_H
#define TESSMAREN_WIN32_URI_H

#ifdef __cplusplus
extern "C" {
#endif

#define URI_SUCCESS 0
#define URI_ERROR_SYNTAX 1
#define URI_ERROR_NULL 2
#define URI_ERROR_MALLOC 3

typedef int UriBool;

/* [first, afterLast) inside the parsed text; both null when absent. */
typedef struct UriTextRangeStructA {
  const char* first;
  const char* afterLast;
} UriTextRangeA;

typedef struct UriPathSegmentStructA {
  UriTextRangeA text;
  struct UriPathSegmentStructA* next;
} UriPathSegmentA;

typedef struct UriUriStructA {
  UriTextRangeA scheme;
  UriTextRangeA userInfo;
  UriTextRangeA hostText; /* set (possibly empty) whenever there is an authority;
                             an IP literal without its brackets */
  UriTextRangeA portText;
  UriPathSegmentA* pathHead;
  UriPathSegmentA* pathTail;
  UriTextRangeA query;
  UriTextRangeA fragment;
  UriBool absolutePath; /* no authority and the path begins with "/" */
} UriUriA;

/* Parses [first, afterLast) as a URI reference (RFC 3986, section 4.1). On a
 * syntax error returns URI_ERROR_SYNTAX, sets *errorPos (when errorPos is not
 * null) to the first offending character and leaves nothing to free. */
int uriParseSingleUriExA(UriUriA* uri, const char* first, const char* afterLast,
                         const char** errorPos);

/* Releases what a successful parse allocated. */
int uriFreeUriMembersA(UriUriA* uri);

#ifdef __cplusplus
}
#endif

#endif
