// Helpers shared by the services: arguments, answers, texts.
#include <errno.h>
#include <limits.h>
#include <stdlib.h>

#include <string>

#include "libs/render/render_internal.h"
#include "upnptools.h"

namespace render {

namespace {

// The element's local name: a control point may put arguments in a namespace.
const char *LocalName(IXML_Node *node) {
    const char *name = ixmlNode_getNodeName(node);
    if (!name) {
        return "";
    }
    const char *colon = strchr(name, ':');
    return colon ? colon + 1 : name;
}

// The index-th element named tag below root, in document order. Walks the
// tree without recursion: a hostile document nests as deep as its length
// allows.
IXML_Node *FindElement(IXML_Node *root, const char *tag, int *index) {
    IXML_Node *n = ixmlNode_getFirstChild(root);
    while (n) {
        if (ixmlNode_getNodeType(n) == eELEMENT_NODE && strcmp(LocalName(n), tag) == 0 &&
            (*index)-- == 0) {
            return n;
        }
        IXML_Node *child = ixmlNode_getFirstChild(n);
        if (child) {
            n = child;
            continue;
        }
        while (n && n != root && !ixmlNode_getNextSibling(n)) {
            n = ixmlNode_getParentNode(n);
        }
        if (!n || n == root) {
            return nullptr;
        }
        n = ixmlNode_getNextSibling(n);
    }
    return nullptr;
}

// The element's text: its text and CDATA children joined.
std::string TextOf(IXML_Node *element) {
    std::string text;
    for (IXML_Node *c = ixmlNode_getFirstChild(element); c; c = ixmlNode_getNextSibling(c)) {
        int t = ixmlNode_getNodeType(c);
        if (t == eTEXT_NODE || t == eCDATA_SECTION_NODE) {
            const char *v = ixmlNode_getNodeValue(c);
            if (v) {
                text += v;
            }
        }
    }
    return text;
}

}  // namespace

std::string XmlEscape(const char *text) {
    std::string out;
    for (const char *p = text ? text : ""; *p; p++) {
        switch (*p) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += *p;
        }
    }
    return out;
}

std::string FormatTime(int seconds) {
    if (seconds < 0) {
        seconds = 0;
    }
    char buf[32];
    snprintf(buf, sizeof buf, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return buf;
}

namespace {

// A field of digits clamped to [0, INT_MAX]; advances *p past it.
long long Field(const char **p) {
    long long v = 0;
    bool negative = false;
    while (**p == ' ') {
        (*p)++;
    }
    if (**p == '-' || **p == '+') {
        negative = **p == '-';
        (*p)++;
    }
    while (**p >= '0' && **p <= '9') {
        if (v < INT_MAX) {
            v = v * 10 + (**p - '0');
        }
        (*p)++;
    }
    return negative ? 0 : v;
}

}  // namespace

int ParseTime(const char *text) {
    if (!text) {
        return 0;
    }
    const char *first = strchr(text, ':');
    if (!first || !strchr(first + 1, ':')) {
        return 0;
    }
    const char *p = text;
    long long h = Field(&p);
    if (*p++ != ':') {
        return 0;
    }
    long long m = Field(&p);
    if (*p++ != ':') {
        return 0;
    }
    long long s = Field(&p);  // a fraction after '.' is dropped
    long long total = h * 3600 + m * 60 + s;
    return total > INT_MAX ? INT_MAX : static_cast<int>(total);
}

int ParseInt(const char *text, int fallback) {
    if (!text) {
        return fallback;
    }
    errno = 0;
    char *end = nullptr;
    long long v = strtoll(text, &end, 10);
    if (end == text) {
        return fallback;
    }
    if (v > INT_MAX) {
        return INT_MAX;
    }
    if (v < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(v);
}

int Answer(UpnpActionRequest *request, const char *action, const char *service_type,
           const char *const *pairs, int npairs) {
    IXML_Document *resp = nullptr;
    if (npairs == 0) {
        resp = UpnpMakeActionResponse(action, service_type, 0, nullptr);
    }
    for (int i = 0; i < npairs; i++) {
        const char *value = pairs[2 * i + 1];
        if (UpnpAddToActionResponse(&resp, action, service_type, pairs[2 * i],
                                    value ? value : "") != UPNP_E_SUCCESS) {
            if (resp) {
                ixmlDocument_free(resp);
            }
            Refuse(request, UPNP_SOAP_E_ACTION_FAILED, "Action Failed");
            return -1;
        }
    }
    if (!resp) {
        Refuse(request, UPNP_SOAP_E_ACTION_FAILED, "Action Failed");
        return -1;
    }
    IXML_Document *old = UpnpActionRequest_get_ActionResult(request);
    if (old) {
        ixmlDocument_free(old);
    }
    UpnpActionRequest_set_ActionResult(request, resp);
    UpnpActionRequest_set_ErrCode(request, UPNP_E_SUCCESS);
    return 0;
}

void Refuse(UpnpActionRequest *request, int code, const char *text) {
    IXML_Document *old = UpnpActionRequest_get_ActionResult(request);
    if (old) {
        ixmlDocument_free(old);
        UpnpActionRequest_set_ActionResult(request, nullptr);
    }
    UpnpActionRequest_set_ErrCode(request, code);
    UpnpActionRequest_strcpy_ErrStr(request, text);
}

}  // namespace render

using namespace render;

extern "C" {

char *GetDocumentItem(IXML_Document *doc, const char *tag, int index) {
    if (!doc || !tag || index < 0) {
        return nullptr;
    }
    int left = index;
    IXML_Node *el = FindElement(reinterpret_cast<IXML_Node *>(doc), tag, &left);
    if (!el) {
        return nullptr;
    }
    return strdup(TextOf(el).c_str());
}

const char *xml_getChildElementValue(IXML_Element *node, const char *tag) {
    if (!node || !tag) {
        return nullptr;
    }
    for (IXML_Node *c = ixmlNode_getFirstChild(reinterpret_cast<IXML_Node *>(node)); c;
         c = ixmlNode_getNextSibling(c)) {
        if (ixmlNode_getNodeType(c) == eELEMENT_NODE && strcmp(LocalName(c), tag) == 0) {
            IXML_Node *text = ixmlNode_getFirstChild(c);
            return text ? ixmlNode_getNodeValue(text) : "";
        }
    }
    return nullptr;
}

}  // extern "C"
