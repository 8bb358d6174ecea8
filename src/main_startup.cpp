#include "main.h"

// Placeholder until the library loop lands.
int RunViewer() {
    return 0;
}
