// The server's framing, encryption and command splitting, for the fuzz
// target. Not part of the public interface.
#ifndef LIBS_REMOTE_REMOTE_INTERNAL_H
#define LIBS_REMOTE_REMOTE_INTERNAL_H

#include <json-c/json.h>
#include <stddef.h>
#include <stdint.h>

// Takes the key and vector from the settings (or the built-in ones).
void appserver_load_crypto_settings();
// The body length a 12-byte header announces, or -1 when such a body cannot
// be framed (0 or less, not a multiple of 16, above APPSERVER_MAX_BODY).
int32_t appserver_body_length(const uint8_t header[12]);
// Encrypts text into a framed message (header and body, heap); null on failure.
uint8_t *appserver_build_message(const char *text, size_t *out_len);
// Decrypts a body of n bytes (a length appserver_body_length accepts) into
// its text (heap); null when the pad count does not fit or no text is left.
char *appserver_decrypt_body(const uint8_t *body, int32_t n);
// Splits a command text into its scope (the default when absent), command
// (null when absent) and the rest as JSON text, all heap; returns the rest as
// an object (the caller puts it), or null when the text is no JSON object.
json_object *appserver_split_command(const char *text, char **scope, char **command, char **data);

#endif
