/*
 * Gives a test a randomly named folder under the system's temporary directory for as long as the
 * object lives, and reads and writes whole files as raw bytes.
 */
#include "testing/temp_dir.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "util/random.hpp"

namespace testing_support {

TempDir::TempDir() {
  path_ = std::filesystem::temp_directory_path() / ("tolvo-test-" + util::random_hex(8));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace testing_support
