// Resource numbers of the Windows desktop application, shared by the resource script
// (windres reads only the #define lines) and the code. Control ids are in desktop/control_ids.h.
#pragma once

#define TBR_IDD_ABOUT 100
#define TBR_IDD_MAIN 200
#define TBR_IDD_LICENSE 201
#define TBR_IDD_PROGRESS 202
#define TBR_IDI_APP 128
// The license texts: base 130, +10000 Japanese, +20000 Simplified Chinese (type RT_HTML).
#define TBR_IDR_LICENSE 130
#define TBR_RT_HTML 23
// The About entry of the main dialog's system menu.
#define TBR_IDM_ABOUT 0x0010
// The system menu's entry that opens the folder of the update history.
#define TBR_IDM_HISTORY 0x0020
