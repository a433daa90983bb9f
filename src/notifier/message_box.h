// Notices: any thread asks for a message box, and one hidden window shows it. Boxes nest, and nobody learns the answer.
#pragma once

#include "notifier/window.h"

#include <atomic>
#include <memory>
#include <string>

struct NtfMessageBoxRequest {
    std::string text;
    std::string caption;
    UINT type;
};

/// Shared between its holder and the boxes that it is showing, since those return only after the holder has gone.
class NtfMsgBoxWnd : public CWnd, public std::enable_shared_from_this<NtfMsgBoxWnd> {
public:
    static constexpr UINT SHOW_BOX = WM_USER + 1; ///< the second parameter owns an NtfMessageBoxRequest
    static constexpr UINT END_BOX = WM_USER + 2;

    explicit NtfMsgBoxWnd(const char* title) { CreateHidden(title); }

    /// Answers whether the request was handed over.
    bool PostMessageBox(const char* text, const char* caption, UINT type) const;
    /// Ends the innermost box.
    void EndOneMessageBox() const;
    /// On the window's thread: ends the boxes one by one, and destroys the window after the last.
    void CloseAll();

    static int GetOpenBoxCount() { return openBoxCount; }

private:
    void CreateHidden(const char* title);
    void FinishCreation() const { UpdateWindow(Handle()); }
    bool OnWndMsg(UINT message, WPARAM first, LPARAM second) override;
    void ShowRequestedBox(const NtfMessageBoxRequest& request);
    void AskInnermostBoxToEnd();
    void Settle();

    static inline std::atomic<int> openBoxCount;
    HICON classIcon = nullptr;
    int ownBoxes = 0;
    int boxesToEnd = 0;
    bool closing = false;
};

class NtfMsgBoxHolder {
public:
    /// The constructing thread's message loop shows the boxes, and that thread destroys the holder.
    explicit NtfMsgBoxHolder(const char* title) : msgBoxWnd(std::make_shared<NtfMsgBoxWnd>(title)) {}
    NtfMsgBoxHolder(const NtfMsgBoxHolder&) = delete;
    ~NtfMsgBoxHolder() { msgBoxWnd->CloseAll(); }

    bool ShowBox(const char* text, const char* caption, UINT type) const
    {
        return msgBoxWnd->PostMessageBox(text, caption, type);
    }

private:
    const std::shared_ptr<NtfMsgBoxWnd> msgBoxWnd;
};
