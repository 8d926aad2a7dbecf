// Resource and control ids of Kaveli (shared by the resource script and the program).
#pragma once

#define IDI_KAVELI 300

// Dialog templates of the three sets (Segoe UI, Tahoma, Arial).
#define IDD_MAIN_SEGOE 1000
#define IDD_MAIN_TAHOMA 1001
#define IDD_MAIN_ARIAL 1002
#define IDD_ABOUT_SEGOE 2000
#define IDD_ABOUT_TAHOMA 2001
#define IDD_ABOUT_ARIAL 2002
#define IDD_NOTICE_SEGOE 4000
#define IDD_NOTICE_TAHOMA 4001
#define IDD_NOTICE_ARIAL 4002

// Main dialog.
#define IDC_DRIVE_COMBO 101
#define IDC_PATH_EDIT 102
#define IDB_BROWSE 103
#define IDC_DRIVE_LIST 104
#define IDB_CREATE 105
#define IDB_REMOVE 106
#define IDB_REFRESH 107
#define IDB_ABOUT 108
#define IDB_CLOSE 109
#define IDC_RESTORE_CHECK 110
#define IDC_DRIVE_LABEL 205
#define IDC_PATH_LABEL 206

// About and notice dialogs.
#define IDB_OK 201
#define IDB_DONT_SHOW 401

// String table.
#define IDS_PATH_NOT_FOUND 65408
#define IDS_CANNOT_CREATE 65409
#define IDS_CANNOT_DELETE 65410
#define IDS_PATH_NOT_EXACT 65411
#define IDS_NOT_SAVED 65412
#define IDS_PATH_TOO_LONG 65413
#define IDS_SETTINGS_READ_ONLY 65414
#define IDS_SETTINGS_KEPT 65415
#define IDS_CAPTION 65438
#define IDS_NO_FREE_LETTER 65439
