// Runs one of the companion's dialogs modally on a thread of its own. Any thread may start or stop it.
#pragma once

#include "notifier/pieces.h"
#include "win/thread.h"

/// Shared with its thread, which may outlive the UI manager if the dialog refuses to end.
class NtfDialogWorker : public std::enable_shared_from_this<NtfDialogWorker> {
public:
    /// Throws std::runtime_error if the idle event cannot be made.
    NtfDialogWorker(int workerNumber, NtfUiOwner* uiOwner);

    /// A dialog that is already up only comes to the front.
    void Start();
    /// Asks the dialog to end and waits up to ten seconds for that.
    void Stop();
    void Post(UINT message);
    bool IsDialogBusy();

private:
    void DialogThread();
    HWND Parent() const;
    void Announce(HWND window);
    void BecomeIdle();

    const int number;
    NtfUiOwner* const owner;
    const WinHandle idleEvent;
    WinLock lock;
    bool running = false;
    bool stopWanted = false;
    HWND dialog = nullptr;
};

/// The one whose dialog belongs to the owner's host window, and that can be notified.
constexpr int HOSTED_DIALOG = 3;
