// The strict record reader on a project record: whatever it accepts is
// written (the same bytes as through a value tree), and the written text
// reads back as the same project. Whatever the
// quick JSON reader takes, the full reader takes too, as the same value, and
// the member scan finds its top-level "id" as the reader does.
#include "check.hpp"
#include "json/member_scan.hpp"
#include "json/parse.hpp"
#include "library/project.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (auto quick = json::parse_plain(fuzz::text(data, size))) {
    auto full = json::parse(fuzz::text(data, size));
    FUZZ_CHECK(full.has_value());
    FUZZ_CHECK(quick->dump() == full->dump());
    const auto scanned = json::top_level_scalar(fuzz::text(data, size), "id");
    const json::Value& id = json::member(*quick, "id");
    if (quick->is_object() && quick->contains("id") && !id.is_object() && !id.is_array())
      FUZZ_CHECK(scanned.has_value() && *scanned == id);
    else
      FUZZ_CHECK(!scanned.has_value());
  } else {
    (void)json::top_level_scalar(fuzz::text(data, size), "id");
  }
  auto read = library::read_project(fuzz::text(data, size));
  if (!read) {
    FUZZ_CHECK(!read.error().empty());
    return 0;
  }
  auto pretty = library::to_pretty(*read);
  FUZZ_CHECK(pretty.has_value());
  auto tree = json::to_value(*read);
  FUZZ_CHECK(tree.has_value() && json::pretty(*tree) == *pretty);
  auto again = library::read_project(*pretty);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *read);
  FUZZ_CHECK(library::to_pretty(*again) == pretty);

  auto compact = library::to_compact(*read);
  FUZZ_CHECK(compact.has_value());
  auto from_compact = library::read_project(*compact);
  FUZZ_CHECK(from_compact.has_value() && *from_compact == *read);
  return 0;
}
