// Arguments of the renderer's actions as the stack hands them over (an
// action document of any element names and texts): the argument look-up, the
// time and number texts, and the escaping of texts sent back.
#include <stdlib.h>

#include <fuzzer/FuzzedDataProvider.h>

#include "libs/render/render_internal.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

const char *const kArgs[] = {"InstanceID",    "CurrentURI", "CurrentURIMetaData",
                             "Unit",          "Target",     "DesiredVolume",
                             "Channel",       "Speed",      "QueueID",
                             "StartingIndex", "NextIndex",  "TracksMetaData"};

void Append(IXML_Document *doc, IXML_Node *parent, const std::string &name,
            const std::string &text) {
    IXML_Element *e = nullptr;
    if (ixmlDocument_createElementEx(doc, name.c_str(), &e) != IXML_SUCCESS || e == nullptr) {
        return;
    }
    IXML_Node *t = nullptr;
    if (ixmlDocument_createTextNodeEx(doc, text.c_str(), &t) == IXML_SUCCESS && t != nullptr) {
        ixmlNode_appendChild(&e->n, t);
    }
    ixmlNode_appendChild(parent, &e->n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    IXML_Document *doc = nullptr;
    if (ixmlDocument_createDocumentEx(&doc) != IXML_SUCCESS) {
        return 0;
    }
    IXML_Element *action = nullptr;
    ixmlDocument_createElementEx(doc, "u:Seek", &action);
    if (action == nullptr) {
        ixmlDocument_free(doc);
        return 0;
    }
    ixmlNode_appendChild(&doc->n, &action->n);
    while (in.remaining_bytes() > 0) {
        // A known argument, or an element of any name (with a prefix or not).
        std::string name = in.ConsumeBool() ? kArgs[in.ConsumeIntegralInRange<size_t>(0, 11)]
                                            : in.ConsumeRandomLengthString(16);
        Append(doc, &action->n, name, in.ConsumeRandomLengthString(200));
    }
    for (int index = 0; index < 2; index++) {
        for (const char *arg : kArgs) {
            char *v = GetDocumentItem(doc, arg, index);
            if (v != nullptr) {
                int seconds = render::ParseTime(v);
                render::FormatTime(seconds);
                render::ParseInt(v, -1);
                render::XmlEscape(v);
                free(v);
            }
        }
    }
    const char *v = xml_getChildElementValue(action, "Target");
    if (v != nullptr) {
        render::ParseTime(v);
    }
    ixmlDocument_free(doc);
    return 0;
}
