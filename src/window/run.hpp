#pragma once
// The window application: GTK main loop, one WebKit web view, the command
// bridge and the event delivery to the page. No GTK header is needed here.
namespace window {

// Runs the application until it quits; does not return.
[[noreturn]] void run(int argc, char** argv);

}  // namespace window
