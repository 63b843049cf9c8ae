// Vellor's entry point (the program itself is runProgram): creates the one
// AppState, which starts the engine (audio output, control server for remote
// controllers, song library) and, when it was left on, the companion server
// for the phones; then opens the main window over it. SIGTERM, SIGINT and
// SIGHUP quit as Quit does, without asking about unsaved edits. Without a display the program runs headless (the
// window renders offscreen), so a controller or a phone can still drive it.
//
// Environment for headless runs and tests: VELLOR_AUDIO_OUTPUT=silent plays
// on the silent real-time sink whatever sound devices the machine has;
// VELLOR_WINDOW_GRAB=<file.png> saves a grab of the window once the splash
// has gone.
#include "app/window/Program.h"

int main(int argc, char** argv) { return vellor::window::runProgram(argc, argv); }
