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

// The string table's names (IDS_...), made from its entries. The resource script numbers its
// STRINGTABLE from the same entries and needs none of them.
#ifndef RC_INVOKED
#define HX_STRING(name, id, text) inline constexpr int name = id;
#include "res/strings.inc"
#undef HX_STRING
#endif
