// The numbers of setup's icon, texts, dialogs and controls.
#pragma once

#define IDI_MODEM 101

#define IDS_INSTALL_DRIVER 1
#define IDS_MUST_RESTART 2
#define IDS_INSTALLING 3
#define IDS_INSTALL_MOH 4
#define IDS_NOT_ADMINISTRATOR 5
#define IDS_OK 6
#define IDS_CANCEL 7
#define IDS_DRIVER_INSTALLED 8
#define IDS_DRIVER_FAILED 9
#define IDS_MOH_INSTALLED 10
#define IDS_MOH_FAILED 11

#define IDD_WELCOME 102
#define IDD_RESTART 103
#define IDD_PROGRESS 104
#define IDD_SUCCESS 105
#define IDD_FAILURE 106

#define IDC_WELCOME_TEXT 1000
#define IDC_RESTART_TEXT 1001
#define IDC_PROGRESS_TEXT 1002
#define IDC_PROGRESS_BAR 1011
#define IDC_FAILURE_TEXT 1012
#define IDC_SUCCESS_TEXT 1013

// A resource of this type tells the language of the texts.
#define RT_LANGUAGE 255
