// Screen events: what keys, commands and menu items mean to a screen
// window. A key of the window system becomes a key class, and a key class
// (through the key map) or a command becomes a screen event.
#pragma once
#include "runtime/core/types.h"

namespace rt {

namespace keycls {
enum : int {
    Enter = 0, Escape = 3, Other = 4, Special = 6, ShiftTab = 8, Tab = 9,
    F1 = 11,  // F1..F11 are 11..21
    Up = 22, PageUp = 23, Down = 28, PageDown = 29, CtrlEnd = 32,
};
}

// Screen events: the low byte is the kind, the bits above it the parameter.
namespace sev {
enum : int {
    None = 0, NextField = 1, PrevField = 2, Popup = 15, MenuCommand = 16, CloseProgram = 17,
    OpenAttached = 18, Help = 19, Recall = 20, Cancel = 21, Confirm = 22, SerialData = 23,
    ScannerText = 24, Nav = 25, NextIndex = 27, CloseRequest = 28, CloseWindow = 29,
    BadData = 30, Down = 31, Up = 32, EnterDocType = 33, LeaveDocType = 34, LinesForward = 35,
    LinesLeave = 36, LinesBackward = 37, FocusedByClick = 38, LineInserted = 39, Seek = 41,
    Save = 42, AppButton = 43, AppButton2 = 44, Grid = 46, FieldFocus = 91, FieldBlur = 92, Notify9 = 94,
    Activated = 95,
};
}
namespace nav {  // positions in "NEW,TOP,PRV,RLD,NXT,BOT,FND,SVE,INS,DEL,LST,NLS,BLS,IMP,MDE,DDE,PRN,TSL"
enum : int {
    NEW = 1, TOP, PRV, RLD, NXT, BOT, FND, SVE, INS, DEL, LST, NLS, BLS, IMP, MDE, DDE, PRN, TSL,
    Confirm = 100, StatusButton = 101,
};
}
constexpr int sev_make(int kind, int param = 0) { return kind | (param << 8); }
constexpr int sev_kind(int event) { return event & 0xFF; }
constexpr int sev_param(int event) { return event >> 8; }

// A key of the window system (plat::WND_K_*, characters) to its key class.
int key_class(int key);
// The screen event of a key class in key map 0 or 1 (another map number
// reads as map 0); 0 for none.
int key_event(int keymap, int keyclass);
// The screen event of a command from a control or menu (id, notification
// code); 0 for none. A translated command sets _LASTKEY to 4.
int command_event(int id, int code);

}  // namespace rt
