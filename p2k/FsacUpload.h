#pragma once
// FSAC writing: the limits of the open and write requests and the progress
// callback that uploads (and downloads) report through.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace korvane {

// Answers false to stop the transfer; ADone counts the bytes moved so far.
using TP2KProgressCallback = std::function<bool(std::int32_t ADone, std::int32_t ATotal)>;

inline constexpr std::size_t kFsacMaxOpenName = 256;
inline constexpr std::size_t kFsacMaxUploadPath = 255;
inline constexpr std::int32_t kFsacMaxWrite = 1024;

}  // namespace korvane
