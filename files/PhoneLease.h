#pragma once
// The phone's one open file, and whose turn it is to use the phone. The
// phone holds one open file at a time and answers one command at a time;
// every front runs on one thread, but the phone item lets the loop turn
// while it waits for the phone, so a request of another holder (a served
// read, the mirror's upload) can come in the middle of a use: it waits for
// the phone to be free, and waiting requests go in the order they asked.
//
// A reader may keep its file open between its uses (the next read of the
// same file needs no open): the lease closes it before a change (a write,
// a delete, a folder made or removed) and before a use of another holder,
// and the reader opens it again at its next read.
#include <deque>
#include <functional>
#include <optional>

namespace korvane::files {

class PhoneLease {
public:
    // What a use does with the phone.
    enum class Purpose {
        // Reads or lists: a file the same holder keeps open may stay open.
        Read,
        // Writes, deletes, makes or removes: no file may stay open.
        Change,
    };

    // One use of the phone, for as long as it lives.
    class Use {
    public:
        Use(Use&& other) noexcept : FLease(other.FLease) { other.FLease = nullptr; }
        Use& operator=(Use&&) = delete;
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        ~Use();

    private:
        friend class PhoneLease;
        explicit Use(PhoneLease& lease) : FLease(&lease) {}
        PhoneLease* FLease;
    };

    PhoneLease() = default;
    PhoneLease(const PhoneLease&) = delete;
    PhoneLease& operator=(const PhoneLease&) = delete;

    // A use of the phone for `who`: at once when the phone is free, or
    // already in a use of the same holder (a use within a use); nothing
    // while another holder uses it (WhenFree tells when to ask again).
    std::optional<Use> Take(const void* who, Purpose purpose);
    // Whether a holder other than `who` uses the phone now.
    bool HeldByAnother(const void* who) const { return FDepth > 0 && FHolder != who; }
    bool Held() const { return FDepth > 0; }
    // next runs once the phone is free again; waiters run in the order they
    // asked, and each asks again (one ahead of it may have taken the phone).
    void WhenFree(std::function<void()> next);
    // Where the waiters run: the poster runs them from the loop, soon,
    // outside the release (none: inside it).
    void SetLater(std::function<void(std::function<void()>)> later) { FLater = std::move(later); }

    // The reader keeps the phone's file open between its uses; close shuts
    // it (and the reader notes that it must open it again).
    void KeepOpen(const void* reader, std::function<void()> close);
    // The reader closed its file itself.
    void Closed(const void* reader);

private:
    void Release();
    // Closes the file a reader keeps open, unless it is who's own and may stay.
    void CloseKept(const void* who, Purpose purpose);

    const void* FHolder = nullptr;
    int FDepth = 0;
    std::deque<std::function<void()>> FWaiting;
    std::function<void(std::function<void()>)> FLater;
    const void* FReader = nullptr;
    std::function<void()> FCloseReader;
};

}  // namespace korvane::files
