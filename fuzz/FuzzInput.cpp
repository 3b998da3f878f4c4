#include "FuzzInput.h"

#include <cstdio>
#include <cstdlib>

namespace korvane::fuzz {

void Fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

}  // namespace korvane::fuzz
