// tolvoclip: the window application.
#include "window/run.hpp"

int main(int argc, char** argv) { window::run(argc, argv); }
