#pragma once
// korvane::Guid <-> GUID. Internal to the Windows backend.
#include <windows.h>

#include <algorithm>

#include "platform/Types.h"

namespace korvane::win32 {

inline GUID ToGuid(const Guid& g) {
    GUID out{};
    out.Data1 = g.Data1;
    out.Data2 = g.Data2;
    out.Data3 = g.Data3;
    std::copy(g.Data4.begin(), g.Data4.end(), out.Data4);
    return out;
}

}  // namespace korvane::win32
