#pragma once
// A scratch folder per test, named with Cyrillic letters so that every path
// the tests use goes through the Windows-1251 <-> UTF-16 edge.
#include <string>

namespace korvane::test {

class ScratchFolder {
public:
    // cyrillic false: a plain ASCII name, for the ANSI calls whose paths are
    // ASCII in practice (device paths).
    explicit ScratchFolder(bool cyrillic = true);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    // Windows-1251, without a trailing backslash.
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};

// Windows-1251 bytes of a UTF-8 literal.
std::string Ansi(const char* utf8);

}  // namespace korvane::test
