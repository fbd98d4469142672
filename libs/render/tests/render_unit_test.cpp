// Parts of the renderer below the wire: time texts, the QPlay track list and
// its stepping, and the unsubscribe notification of the device callback
// (which stock stacks never deliver, so no control point can cause it).
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/event.h"
#include "libs/render/render_internal.h"
#include "libs/render/stack.h"

extern "C" {
int render_qplay_set_tracks(int start, int next, const char *tracks);
}

namespace {

TEST(TimeText, InAndOut) {
    struct {
        const char *text;
        int seconds;
    } in[] = {{"0:01:30.5", 90},
              {"00:10:00", 600},
              {"0:10:00", 600},
              {"1:00:00", 3600},
              {"100:00:01", 360001},
              {"3", 0},
              {"1:30", 0},
              {"", 0},
              {"::", 0},
              {"a:b:c", 0},
              {"99999999999999:00:00", INT_MAX},
              {"0:0:99999999999999", INT_MAX},
              {"-1:00:05", 5}};
    for (const auto &c : in) {
        EXPECT_EQ(render::ParseTime(c.text), c.seconds) << c.text;
    }
    EXPECT_EQ(render::ParseTime(nullptr), 0);
    struct {
        int seconds;
        const char *text;
    } out[] = {{0, "00:00:00"},
               {90, "00:01:30"},
               {3725, "01:02:05"},
               {360000, "100:00:00"},
               {-4, "00:00:00"}};
    for (const auto &c : out) {
        EXPECT_EQ(render::FormatTime(c.seconds), c.text) << c.seconds;
    }
}

std::string Take(char *p) {
    std::string s = p ? p : "(null)";
    free(p);
    return s;
}

TEST(Arguments, ReadLikePlainElements) {
    const char *xml =
        "<u:Seek xmlns:u=\"urn:x\" xmlns:dt=\"urn:schemas-microsoft-com:datatypes\">"
        "<InstanceID dt:dt=\"ui4\">0</InstanceID><Unit/><m:Target xmlns:m=\"urn:m\">"
        "0:01:30</m:Target><Meta><![CDATA[<a>&</a>]]></Meta><Target>second</Target>"
        "<Deep><Deeper><Deepest>x &amp; y</Deepest></Deeper></Deep></u:Seek>";
    IXML_Document *doc = ixmlParseBuffer(xml);
    ASSERT_NE(doc, nullptr);
    struct {
        const char *tag;
        int index;
        const char *text;
    } cases[] = {{"InstanceID", 0, "0"},  {"Unit", 0, ""},          {"Target", 0, "0:01:30"},
                 {"Target", 1, "second"}, {"Target", 2, "(null)"},  {"Meta", 0, "<a>&</a>"},
                 {"Deepest", 0, "x & y"}, {"Missing", 0, "(null)"}, {"Target", -1, "(null)"}};
    for (const auto &c : cases) {
        EXPECT_EQ(Take(GetDocumentItem(doc, c.tag, c.index)), c.text) << c.tag << c.index;
    }
    ixmlDocument_free(doc);

    // Nesting as deep as a request body allows is walked without recursion.
    std::string deep;
    for (int i = 0; i < 30000; i++) {
        deep += "<a>";
    }
    deep += "<b>found</b>";
    for (int i = 0; i < 30000; i++) {
        deep += "</a>";
    }
    doc = ixmlParseBuffer(deep.c_str());
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(Take(GetDocumentItem(doc, "b", 0)), "found");
    EXPECT_EQ(Take(GetDocumentItem(doc, "c", 0)), "(null)");
    ixmlDocument_free(doc);
}

TEST(TrackList, MetadataAndWrapAround) {
    freetrackinfo();
    // Without a list: one track of a plain address, none of a queue.
    EXPECT_EQ(Take(GetTrackMetaData(-1, nullptr)), "1");
    EXPECT_EQ(Take(GetTrackMetaData(1, nullptr)), "(null)");
    EXPECT_EQ(RenderPlayNext(2, 0), -1);

    const char *list =
        "{\"TracksMetaData\":[{\"trackURIs\":[\"http://h/1\",\"http://alt/1\"],\"duration\":"
        "\"0:01:00\",\"title\":\"one\"},{\"trackURIs\":[\"http://h/2\"],\"title\":\"two\"},"
        "{\"title\":\"no address\"}]}";
    EXPECT_EQ(render_qplay_set_tracks(-1, -1, list), 3);
    EXPECT_EQ(Take(GetTrackMetaData(-1, nullptr)), "3");
    EXPECT_EQ(Take(GetTrackMetaData(1, "trackURIs")), "http://h/1");
    EXPECT_EQ(Take(GetTrackMetaData(2, "title")), "two");
    EXPECT_EQ(Take(GetTrackMetaData(2, "duration")), "(null)");
    EXPECT_EQ(Take(GetTrackMetaData(3, "trackURIs")), "(null)");
    EXPECT_EQ(Take(GetTrackMetaData(4, nullptr)), "(null)");
    EXPECT_EQ(Take(GetTrackMetaData(0, nullptr)), "(null)");
    EXPECT_NE(Take(GetTrackMetaData(1, nullptr)).find("\"title\":\"one\""), std::string::npos);

    // Stepping from track 1: back wraps to the last, which has no address.
    EXPECT_EQ(RenderPlayNext(0, 0), -1);
    EXPECT_EQ(RenderPlayNext(2, 0), 0);   // 3 -> wraps to 1
    EXPECT_EQ(RenderPlayNext(2, 0), 0);   // 2
    EXPECT_EQ(RenderPlayNext(2, 0), -1);  // 3 again
    // A start index other than -1 keeps the list; NextIndex moves within it.
    EXPECT_EQ(render_qplay_set_tracks(0, 2, "{\"TracksMetaData\":[]}"), 3);

    // Lists that are no track list count as none.
    for (const char *bad : {"not json", "[1,2]", "{\"TracksMetaData\":5}", "{}", ""}) {
        EXPECT_EQ(render_qplay_set_tracks(-1, -1, bad), 0) << bad;
        EXPECT_EQ(Take(GetTrackMetaData(1, "trackURIs")), "(null)") << bad;
        EXPECT_EQ(RenderPlayNext(2, 0), -1) << bad;
    }
    freetrackinfo();
}

struct Seen {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> types;
};

void OnEvent(orvan_event ev, void *param) {
    auto *seen = static_cast<Seen *>(param);
    if (ev.type == EVENT_MISC && strcmp(ev.event.misc.name, "dlna") == 0) {
        std::lock_guard<std::mutex> lock(seen->mu);
        seen->types.push_back(ev.event.misc.type);
        seen->cv.notify_all();
    }
}

TEST(DeviceCallback, UnsubscribeNotificationOfRenderingControl) {
    Seen seen;
    event_handler *h = orvan_event_handler_get(OnEvent, &seen);
    ASSERT_NE(h, nullptr);
    auto notify = [](const char *service) {
        UpnpSubscriptionRequest *sub = UpnpSubscriptionRequest_new();
        UpnpSubscriptionRequest_strcpy_ServiceId(sub, service);
        UpnpSubscriptionRequest_strcpy_SID(sub, "uuid:0-1");
        render::stack::DeviceCallback(static_cast<Upnp_EventType>(render::stack::kUnsubscribeEvent),
                                      sub);
        UpnpSubscriptionRequest_delete(sub);
    };
    notify(render::kAVTransportId);
    notify(render::kConnectionManagerId);
    notify(render::kRenderingControlId);
    render::stack::DeviceCallback(static_cast<Upnp_EventType>(render::stack::kUnsubscribeEvent),
                                  nullptr);
    // A marker sent after: everything before it has been delivered.
    render::SendEvent("marker");
    std::unique_lock<std::mutex> lock(seen.mu);
    ASSERT_TRUE(seen.cv.wait_for(lock, std::chrono::seconds(5), [&] {
        return !seen.types.empty() && seen.types.back() == "marker";
    }));
    EXPECT_EQ(seen.types, (std::vector<std::string>{"disconnected", "marker"}));
    lock.unlock();
    orvan_event_handler_put(h);
}

}  // namespace
