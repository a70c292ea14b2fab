// tolvo: the stand-in engine. Speaks the engine's command line, environment,
// JSON log and result files, and does simple honest work with ffmpeg.
#include <string>
#include <vector>

#include "engine.hpp"

int main(int argc, char** argv) { return tolvo::run_command_line(std::vector<std::string>(argv + 1, argv + argc)); }
