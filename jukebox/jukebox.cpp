// The front-panel program. It takes no options: its first command-line word
// is its name towards the platform services.
#include "jukebox/main.h"

int main(int argc, char **argv) {
    return jukebox_main(argc, argv);
}
