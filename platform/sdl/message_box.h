// Modal message boxes on SDL that never outlive the program and never hold up its end.
// SDL shows a box on X11 from a child process and waits for it, deaf to signals meanwhile:
// here the child is tied to the program's life (it dies with it, even after kill -9), and a
// SIGTERM or SIGINT while a box is up closes the box at once, so the quit the signal asks for
// goes ahead. So does the game window closed through the window manager or destroyed while a
// box is over it: the box closes and a quit is queued. Once either has come, no further box
// is shown.
// Needs Linux (prctl) and POSIX signals; elsewhere the box is SDL's own, unchanged.
#pragma once

#include <SDL.h>

#include <string>

namespace platform::sdl {

// Shows an error box over `parent` (may be null) and waits until it is dismissed, or until a
// termination signal closes it. Returns false when the box could not be shown or was closed
// by a signal or by the parent window's close.
bool show_error_box(const std::string& title, const std::string& text, SDL_Window* parent);

}  // namespace platform::sdl
