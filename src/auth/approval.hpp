#pragma once
// A browser sign-in waiting for the user's approval. This edition never
// starts one; the slot that would hold it is only ever emptied.
#include <string>

namespace auth {

struct WaitingApproval {
  std::string code;
};

}  // namespace auth
