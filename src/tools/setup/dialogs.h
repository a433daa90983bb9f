// Setup's windows, and the one loop that serves them.
#pragma once

#include "tools/setup/run.h"

/// The hidden window that owns the dialogs. Closing it ends a poll.
void SetupCreateMainWindow();

/// Answers whether the user agreed.
bool SetupAskToInstall(const SetupRun& run);
void SetupShowResult(const SetupRun& run, bool succeeded);

/// Restarts the computer if the user agrees.
void SetupOfferRestart(const SetupRun& run);

/// Warns a user who is no administrator.
bool SetupCheckAdministrator();

void SetupOpenProgress();
void SetupCloseProgress();

/// Both do nothing without the dialog. Only completion takes the bar's last steps.
void SetupAdvanceProgress(int steps = 1);
void SetupCompleteProgress();

enum class SetupPollResult { FOUND, EXPIRED, CLOSED };

/// Serves the windows, and asks `found` once every period until it answers true or the limit is reached.
SetupPollResult SetupPoll(UINT periodMs, UINT limitMs, const std::function<bool()>& found);
