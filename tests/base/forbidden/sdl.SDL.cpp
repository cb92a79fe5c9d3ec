/*
 * Initialises SDL with no subsystem flags and returns its status code.
 */
#include <SDL2/SDL.h>
int f() { return SDL_Init(0); }
