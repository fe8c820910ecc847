// Resource identifiers shared by the dialog logic, every host and the resource script.
#pragma once

#define IDD_KPKN63UPDATE_DIALOG 102
#define IDR_MAINFRAME 128

#define IDC_PROGRESS 1000
#define IDC_UPDATE 1001
#define IDC_STATUS 1002
#define IDC_HELPLINK 1003
#ifndef IDOK
#define IDOK 1
#endif

#define IDS_TITLE 500
#define IDS_GUIDE 501
#define IDS_NOT_CONNECTED 1000
#define IDS_MULTI_CONNECTED 1001
#define IDS_BAD_CONTROL_FILE 1002
#define IDS_UPDATE_FAILED 1003
#define IDS_UPDATE_SUCCEEDED 1004
#define IDS_FIRMWARE_UNREADABLE 1005
#define IDS_USB_OPEN_ERROR 1006
#define IDS_UPDATING 1007
#define IDS_CONFIRM_ERASE 1008
#define IDS_RESET_HELP1 1010
#define IDS_RESET_HELP2 1011
#define IDS_RESET_HELP3 1012
#define IDS_RESET_HELP4 1013
#define IDS_WINDOW_NOT_CREATED 1017
#define IDS_HELP_LINK 1018
#define IDS_IMAGE_DAMAGED 1019
// The machine-wide logger lock: another copy holds it, or it could not be had (1030 and the
// line naming the fault, 1031 to 1036).
#define IDS_LOGGER_BUSY 1016
#define IDS_LOCK_FAULT 1030
#define IDS_LOCK_MISSING 1031
#define IDS_LOCK_WRONG_KIND 1032
#define IDS_LOCK_NO_PERMISSION 1033
#define IDS_LOCK_OTHER 1036
// Resources the program could not have.
#define IDS_TOO_MANY_FILES 1034
#define IDS_NO_MEMORY 1035
#define IDS_ERR_HEADER_SEND 1100
#define IDS_ERR_FIRMWARE_SEND 1101
#define IDS_ERR_RECEIVE 1102
#define IDS_ERR_CODE_RECEIVED 1103
#define IDS_ERR_DATA_MNG_NO 1104
#define IDS_ERR_RECEIVE_SIZE 1105
#define IDS_ERR_COMMAND_TYPE 1106
#define IDS_ERR_RECORDING 1107
#define IDS_ERR_NOT_ACCEPTED 1108
#define IDS_ERR_STATUS_UNKNOWN 1109
