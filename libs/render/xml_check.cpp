#include "libs/render/xml_check.h"

#include <string.h>

namespace render {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Past the '>' that closes the markup starting at p, skipping quoted values
// (and, for a document type, its internal subset); null when it never closes.
const char *MarkupEnd(const char *p, bool subset) {
    char quote = 0;
    int brackets = 0;
    for (p++; *p; p++) {
        if (quote) {
            quote = *p == quote ? 0 : quote;
        } else if (*p == '"' || *p == '\'') {
            quote = *p;
        } else if (subset && *p == '[') {
            brackets++;
        } else if (subset && *p == ']' && brackets > 0) {
            brackets--;
        } else if (*p == '>' && brackets == 0) {
            return p + 1;
        }
    }
    return nullptr;
}

// Past the terminator of a construct that ends with a fixed text.
const char *Past(const char *p, const char *terminator) {
    const char *end = strstr(p, terminator);
    return end ? end + strlen(terminator) : nullptr;
}

}  // namespace

bool XmlSingleRoot(const char *text) {
    if (!text) {
        return false;
    }
    const char *p = text;
    int depth = 0;
    bool root_seen = false;
    while (p && *p) {
        if (*p != '<') {
            // Character data belongs inside the root element only.
            if (depth == 0 && !IsSpace(*p)) {
                return false;
            }
            p++;
        } else if (strncmp(p, "<?", 2) == 0) {
            p = Past(p + 2, "?>");
        } else if (strncmp(p, "<!--", 4) == 0) {
            p = Past(p + 4, "-->");
        } else if (strncmp(p, "<![CDATA[", 9) == 0) {
            if (depth == 0) {
                return false;
            }
            p = Past(p + 9, "]]>");
        } else if (p[1] == '!') {
            if (depth > 0 || root_seen) {
                return false;
            }
            p = MarkupEnd(p, true);
        } else if (p[1] == '/') {
            if (depth == 0) {
                return false;
            }
            p = MarkupEnd(p, false);
            depth--;
        } else {
            if (depth == 0 && root_seen) {
                return false;
            }
            const char *end = MarkupEnd(p, false);
            if (!end) {
                return false;
            }
            if (end[-2] != '/') {
                depth++;
            }
            root_seen = true;
            p = end;
        }
    }
    return p && root_seen && depth == 0;
}

}  // namespace render
