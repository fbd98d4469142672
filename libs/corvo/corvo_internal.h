// The answer parsers of the voice client, for the fuzz target. Not part of
// the public interface.
#ifndef LIBS_CORVO_CORVO_INTERNAL_H
#define LIBS_CORVO_CORVO_INTERNAL_H

#include <json-c/json.h>

// The songs of an answer text of service 0 (the language service) or 1 (the
// device service) as the music list's array (the caller puts it), or null.
json_object *corvo_parse_answer(int service, const char *answer);

#endif
