// The numbers of the companion's resources.
#pragma once

#define IDD_PLAIN 101
#define IDS_TITLE 201
