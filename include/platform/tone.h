/* Tone service of the device platform: short named prompts ("update_found",
 * "updating", "update_failed", "update_success", ...) played through the
 * player service. */
#ifndef PLATFORM_TONE_H
#define PLATFORM_TONE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Directory of the prompt files, one "<name>.wav" each. */
#define ORVAN_TONE_DIR "/usr/share/tones"

/* Plays the prompt called name and returns once it has been played. 0 when it
 * played to its end; -1 at once when the name is not a prompt name (letters,
 * digits, '_' and '-', at most 63), the prompt file or the player service is
 * missing, and -1 when playing failed. */
int orvan_play_key_sync(const char *name);

#ifdef __cplusplus
}
#endif

#endif
