// The provider named in the metadata of SetAVTransportURI, and memory held
// flat when a control point repeats metadata that the stack's parser cannot
// take whole. Built with LeakSanitizer: a request that leaves memory behind
// fails the program at exit.
#include <gtest/gtest.h>

#include <string>

#include "libs/render/render_internal.h"
#include "libs/render/xml_check.h"

namespace {

// SetAVTransportURI as the stack hands it over; the provider it stored.
std::string SetUriWithMetadata(const std::string &metadata) {
    std::string body =
        "<u:SetAVTransportURI xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\">"
        "<InstanceID>0</InstanceID><CurrentURI>http://192.168.50.9/a.mp3</CurrentURI>"
        "<CurrentURIMetaData>" +
        render::XmlEscape(metadata.c_str()) + "</CurrentURIMetaData></u:SetAVTransportURI>";
    IXML_Document *doc = ixmlParseBuffer(body.c_str());
    EXPECT_NE(doc, nullptr);
    UpnpActionRequest *req = UpnpActionRequest_new();
    UpnpActionRequest_strcpy_ActionName(req, "SetAVTransportURI");
    UpnpActionRequest_set_ActionRequest(req, doc);
    avtransport_action("SetAVTransportURI", req);
    EXPECT_EQ(UpnpActionRequest_get_ErrCode(req), UPNP_E_SUCCESS);
    ixmlDocument_free(UpnpActionRequest_get_ActionResult(req));
    ixmlDocument_free(doc);
    UpnpActionRequest_delete(req);
    control_point_info *cp = orvan_render_get_controler();
    return cp && cp->music_provider ? cp->music_provider : "(none)";
}

TEST(Metadata, ProviderOfWellFormedDocumentsOnly) {
    struct {
        const char *metadata;
        const char *provider;
    } cases[] = {
        {"<DIDL-Lite><item><provider>QQ</provider></item></DIDL-Lite>", "QQ"},
        {"<?xml version=\"1.0\"?>\n<!-- a -->\n<DIDL-Lite><provider>A</provider>"
         "</DIDL-Lite>\n<!-- end --><?pi x?>\n",
         "A"},
        {"<a t=\">\" u='&lt;'><provider><![CDATA[x</a>y]]></provider></a>", "x</a>y"},
        {"<!DOCTYPE a [<!ENTITY e \"v\">]><a><provider>D</provider></a>", "D"},
        {"<a><provider>E</provider><b/></a>", "E"},
        {"<a>x&lt;</a>junk", "UNKNOW"},
        {"<a><provider>B</provider></a><b/>", "UNKNOW"},
        {"junk<a><provider>B</provider></a>", "UNKNOW"},
        {"<a><provider>B</provider>", "UNKNOW"},
        {"<a><provider>B</provider></a></a>", "UNKNOW"},
        {"<a x=\"1><provider>B</provider></a>", "UNKNOW"},
        {"<a><!-- <provider>B</provider></a>", "UNKNOW"},
        {"<a><provider>B</provider></a", "UNKNOW"},
        {"just text", "UNKNOW"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SetUriWithMetadata(c.metadata), c.provider) << c.metadata;
    }
    EXPECT_FALSE(render::XmlSingleRoot(nullptr));
    EXPECT_FALSE(render::XmlSingleRoot(""));
}

TEST(Metadata, RepeatedTextAfterTheRootLeavesNothingBehind) {
    for (int i = 0; i < 2000; i++) {
        ASSERT_EQ(SetUriWithMetadata("<a>x&lt;</a>junk"), "UNKNOW");
    }
    freetrackinfo();
}

}  // namespace
