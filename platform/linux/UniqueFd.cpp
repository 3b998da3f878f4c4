#include "platform/linux/UniqueFd.h"

#include <unistd.h>

namespace korvane {

int UniqueFd::Reset(int fd) {
    int result = 0;
    if (FFd >= 0) result = ::close(FFd);
    FFd = fd;
    return result;
}

}  // namespace korvane
