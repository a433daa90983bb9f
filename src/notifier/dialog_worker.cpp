#include "notifier/dialog_worker.h"

#include "notifier/trace_log.h"

#include <stdexcept>

namespace {

constexpr DWORD PROBE_MS = 10;
constexpr DWORD STOP_MS = 10000;
constexpr int UNOWNED_DIALOG = 1;

/// A dialog that ends sends messages to its parent, whose thread may be the one that waits.
void WaitAnsweringSentMessages(HANDLE event, DWORD ms)
{
    const DWORD start = GetTickCount();
    for (DWORD passed = 0; passed < ms; passed = GetTickCount() - start) {
        if (MsgWaitForMultipleObjects(1, &event, false, ms - passed, QS_SENDMESSAGE) != WAIT_OBJECT_0 + 1)
            return;
        MSG none;
        PeekMessageA(&none, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

} // namespace

NtfDialogWorker::NtfDialogWorker(int workerNumber, NtfUiOwner* uiOwner)
    : number(workerNumber), owner(uiOwner), idleEvent(CreateEventA(nullptr, true, true, nullptr))
{
    if (!idleEvent)
        throw std::runtime_error("no idle event");
}

void NtfDialogWorker::Start()
{
    NtfTrace("Starting dialog %d", number);
    std::unique_lock guard(lock);
    if (running) {
        const HWND window = dialog;
        guard.unlock();
        if (window)
            NtfBringToFront(window);
        return;
    }
    running = true;
    stopWanted = false;
    ResetEvent(idleEvent.get());
    if (!WinStartThread([worker = shared_from_this()] { worker->DialogThread(); }))
        BecomeIdle();
}

void NtfDialogWorker::Stop()
{
    NtfTrace("Stopping dialog %d", number);
    if (!IsDialogBusy())
        return;
    {
        const std::lock_guard guard(lock);
        stopWanted = true;
        Post(NtfDialog::END_DIALOG);
    }
    WaitAnsweringSentMessages(idleEvent.get(), STOP_MS);
    IsDialogBusy();
}

void NtfDialogWorker::Post(UINT message)
{
    const std::lock_guard guard(lock);
    if (dialog)
        PostMessageA(dialog, message, 0, 0);
}

bool NtfDialogWorker::IsDialogBusy()
{
    const bool busy = WaitForSingleObject(idleEvent.get(), PROBE_MS) == WAIT_TIMEOUT;
    NtfTrace("Dialog %d is %s", number, busy ? "busy" : "idle");
    return busy;
}

HWND NtfDialogWorker::Parent() const
{
    return number == HOSTED_DIALOG && owner && owner->HasHostWnd() ? GetWindow(owner->GetHostWnd()->Handle(), GW_CHILD)
                                                                   : nullptr;
}

/// A stop that came before the window existed is delivered now.
void NtfDialogWorker::Announce(HWND window)
{
    const std::lock_guard guard(lock);
    dialog = window;
    if (stopWanted)
        Post(NtfDialog::END_DIALOG);
}

void NtfDialogWorker::BecomeIdle()
{
    const std::lock_guard guard(lock);
    dialog = nullptr;
    running = false;
    SetEvent(idleEvent.get());
}

void NtfDialogWorker::DialogThread()
{
    try {
        NtfTrace("Dialog %d is running", number);
        NtfDialog modal(Parent(), [this](HWND window) { Announce(window); });
        if (number != UNOWNED_DIALOG && number != HOSTED_DIALOG)
            modal.owner = owner;
        modal.DoModal();
        NtfTrace("Dialog %d has ended", number);
    } catch (const std::exception&) {
        NtfTrace("Dialog %d has failed", number);
    }
    BecomeIdle();
}
