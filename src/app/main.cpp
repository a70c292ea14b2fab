// tolvoclip: the window application.
#include "platform/gtk/run.hpp"

int main(int argc, char** argv) { platform::gtk::run(argc, argv); }
