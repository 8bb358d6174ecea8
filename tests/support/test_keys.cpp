#include "test_keys.h"

#include <SDL/SDL.h>

bool PushKeyDown(int key, int times) {
    for (int i = 0; i < times; i++) {
        SDL_Event event = {};
        event.type = SDL_KEYDOWN;
        event.key.type = SDL_KEYDOWN;
        event.key.state = SDL_PRESSED;
        event.key.keysym.sym = static_cast<SDLKey>(key);
        if (SDL_PushEvent(&event) != 0) return false;
    }
    return true;
}
