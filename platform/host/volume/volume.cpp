/* Volume service of the host platform: the volumes live in an ini file under
 * /usr/data (every write replaces it atomically); the music volume is also
 * handed to the player service. */
#include "platform/volume.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/ini.h"
#include "platform/player.h"

namespace {

constexpr const char *kVolumeFile = "/usr/data/volume.ini";
constexpr const char *kSection = "volume";
/* The volume of a domain that was never set. */
constexpr int kDefaultVolume = 36;

const char *Key(volume_domain domain) {
    switch (domain) {
        case MUSIC_VOLUME:
            return "music";
        case BT_CALL_VOLUME:
            return "bt_call";
        case BT_MUSIC_VOLUME:
            return "bt_music";
    }
    return nullptr;
}

/* Sets the running player to volume; false when there is no player. */
bool SetPlayer(int volume) {
    char name[PLAYER_UUID_LEN];
    snprintf(name, sizeof name, "volume-%d", static_cast<int>(getpid()));
    player_handler_t *h = orvan_player_handler_get(name, nullptr, nullptr);
    if (!h) {
        return false;
    }
    bool ok = orvan_player_volset(h, volume) == 0;
    orvan_player_handler_put(h);
    return ok;
}

}  // namespace

extern "C" int orvan_volume_get(volume_domain domain) {
    const char *key = Key(domain);
    if (!key) {
        return -1;
    }
    char value[ORVAN_INI_VALUE_MAX + 1];
    if (orvan_ini_getkey(kVolumeFile, kSection, key, value) != 0) {
        return kDefaultVolume;
    }
    char *end;
    errno = 0;
    long v = strtol(value, &end, 10);
    if (errno || end == value || *end || v < ORVAN_VOLUME_MIN || v > ORVAN_VOLUME_MAX) {
        return kDefaultVolume;
    }
    return static_cast<int>(v);
}

extern "C" int orvan_volume_set(int volume, volume_domain domain) {
    const char *key = Key(domain);
    if (!key || volume < ORVAN_VOLUME_MIN || volume > ORVAN_VOLUME_MAX) {
        return -1;
    }
    char value[16];
    snprintf(value, sizeof value, "%d", volume);
    if (orvan_ini_setkey(kVolumeFile, kSection, key, value) != 0) {
        fprintf(stderr, "volume: cannot store %s volume in %s\n", key, kVolumeFile);
        return -1;
    }
    /* The stored volume stands even without a player: it is set again on
     * the next change. */
    if (domain == MUSIC_VOLUME && !SetPlayer(volume)) {
        fprintf(stderr, "volume: player not reached, music volume %d only stored\n", volume);
    }
    return 0;
}
