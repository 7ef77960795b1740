#pragma once

#include <chrono>

// Whether the operating system's credential store can be used without asking the user anything.
// Where it would need the user (a keyring to create or to unlock), its window would take the
// keyboard in the middle of a sign-in, so the console then leaves the store alone.
enum class StoreReadiness
{
    Ready,       // reads, writes and deletes go through without a window
    NeedsUser,   // no default keyring, or a locked one: any of them could open a window
    Unreachable, // no store, or it did not answer in time
};

// Never waits longer than `timeout`; user input is held back meanwhile.
StoreReadiness credentialStoreReadiness(std::chrono::milliseconds timeout);
