// The numbers of the removers' texts.
#pragma once

#define IDS_WARNING 1
#define IDS_REMOVE_ALL 2
#define IDS_RESTART 3
#define IDS_RESTART_NOW 4
#define IDS_REMOVE_MOH 5
#define IDS_NOT_ADMINISTRATOR 6
