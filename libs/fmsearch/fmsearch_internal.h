// The token answer's reader, for the fuzz target. Not part of the public
// interface.
#ifndef LIBS_FMSEARCH_FMSEARCH_INTERNAL_H
#define LIBS_FMSEARCH_FMSEARCH_INTERNAL_H

#include <time.h>

// Reads a token answer received at now: *token (heap) and *expire, ten
// minutes before the end of the token's lifetime. false (nothing set) when
// the answer names no token.
bool fmsearch_read_token(const char *answer, time_t now, char **token, time_t *expire);

#endif
