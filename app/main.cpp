/*
 * Runs the program on the command line and returns its exit status.
 */
#include "app/Startup.h"

int main(int argc, char** argv) { return reel::RunProgram(argc, argv); }
