// The one owner of the companion's notices, popups and dialogs.
#pragma once

#include "notifier/dialog_worker.h"
#include "notifier/message_box.h"

#include <array>
#include <optional>

class NtfUiManager {
public:
    static constexpr int DIALOGS = 7;

    /// The creating thread serves the notices and popups with its message loop, and is the one to call Destroy.
    /// Both answer whether things are as asked afterwards.
    static bool Create(NtfUiOwner* owner, const char* title);
    static bool Destroy();
    static bool IsCreated() { return singleton != nullptr; }
    static NtfUiManager* Get() { return singleton; }

    /// Dialogs are numbered from 1 to DIALOGS.
    void StartDialog(int number) { Worker(number).Start(); }
    void StopDialog(int number) { Worker(number).Stop(); }
    bool IsDialogBusy(int number) { return Worker(number).IsDialogBusy(); }
    void NotifyDialog3();

    void ShowPopup1(int first, int second, int controlState);
    void ClosePopup1();
    void ShowPopup2();
    void HidePopup2();
    void ForwardToPopup2(int value) { popup2.SetValue(value); }

    /// Both answer whether the notice was handed over; neither waits for it.
    bool ShowMessageText(const char* text, const char* caption, UINT type);
    bool ShowMessageById(UINT textId, UINT captionId, UINT type);

private:
    NtfUiManager(NtfUiOwner* owner, const char* title);
    virtual ~NtfUiManager();

    NtfDialogWorker& Worker(int number) { return *workers.at(number - 1); }

    static inline NtfUiManager* singleton;
    std::optional<NtfMsgBoxHolder> holder;
    std::array<std::shared_ptr<NtfDialogWorker>, DIALOGS> workers;
    NtfInfoPopup infoPopup;
    NtfSecondPopup popup2;
};

/// A text of the program's string table; empty if there is none.
std::string NtfLoadString(UINT id);
