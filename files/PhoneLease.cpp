#include "files/PhoneLease.h"

#include <utility>

namespace korvane::files {

PhoneLease::Use::~Use() {
    if (FLease) FLease->Release();
}

std::optional<PhoneLease::Use> PhoneLease::Take(const void* who, Purpose purpose) {
    if (HeldByAnother(who)) return std::nullopt;
    CloseKept(who, purpose);
    FHolder = who;
    ++FDepth;
    return Use(*this);
}

void PhoneLease::CloseKept(const void* who, Purpose purpose) {
    if (!FCloseReader || (FReader == who && purpose == Purpose::Read)) return;
    // Forgotten before it runs: closing is the reader's own Release, which
    // says Closed in its turn.
    const std::function<void()> close = std::exchange(FCloseReader, nullptr);
    FReader = nullptr;
    close();
}

void PhoneLease::Release() {
    if (FDepth == 0 || --FDepth > 0) return;
    FHolder = nullptr;
    // Every waiter asks again, in the order they asked; those that find the
    // phone taken once more wait anew, behind those still waiting.
    std::deque<std::function<void()>> waiting;
    waiting.swap(FWaiting);
    for (auto& next : waiting) {
        if (FLater)
            FLater(std::move(next));
        else
            next();
    }
}

void PhoneLease::WhenFree(std::function<void()> next) {
    if (next) FWaiting.push_back(std::move(next));
}

void PhoneLease::KeepOpen(const void* reader, std::function<void()> close) {
    FReader = reader;
    FCloseReader = std::move(close);
}

void PhoneLease::Closed(const void* reader) {
    if (FReader != reader) return;
    FReader = nullptr;
    FCloseReader = nullptr;
}

}  // namespace korvane::files
