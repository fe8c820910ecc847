/*
 * Defines the engine's shared globals; only the update status is atomic.
 */
#include "engine/engine.h"

UpdateDialogData* g_pMainDlg = nullptr;
std::atomic<int32_t> g_nUpdateStatus{0};
int32_t g_nFoundDevice = 0;
int32_t g_bTraceEnabled = 0;
