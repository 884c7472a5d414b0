// ActMatrixCard: the matrix-card dialog "MatrixCard" (DLG_MATRIX_CARD) and the one-time
// code dialog (DLG_AUTH_CODE) of the login frame.
//
// The matrix card opens after a login whose reply asks for the account's security card:
// it shows a 9 x 9 card (labelled A-I across and 1-9 down) with the reply's three
// challenge cells marked 1, 2 and 3, and takes the values printed there by keyboard or on
// an on-screen keypad whose digits change places at every layout. Its create argument
// points at the reply's three cells (row x 9 + column each); they are the server's
// values, so a cell outside the card marks nothing and is logged. OK hands the answer (at
// most 32 characters) to the login frame as notification 7 and clears the edit; Cancel
// is notification 6.
//
// The one-time code dialog opens during a portal login when the portal asks for a code
// (network notice 205); its create argument is the kind of request (a value). OK hands
// the code (at most 8 characters) and the check box to the login library; the next login
// result (notice 14) or Cancel ends it with notification 6. The code is wiped after use.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// ---- the matrix card --------------------------------------------------------------------------
constexpr unsigned MATRIX_ROW_COUNT = 10;    // a label row included
constexpr unsigned MATRIX_COLUMN_COUNT = 10; // a label column included
constexpr unsigned MATRIX_CHALLENGES = 3;
constexpr unsigned MATRIX_CARD_CELLS = 81; // challenge cells of the reply: row x 9 + column
constexpr unsigned MATRIX_ANSWER_MAX = 32; // characters the edit holds
constexpr unsigned MATRIX_KEYPAD_APPEND_MAX = 30; // the keypad appends while the text is no longer
constexpr unsigned ACT_MATRIX_ANSWER_SENT = 9;   // characters of the answer the server receives

enum : int32_t {
    ACT_MATRIX_CHILD_TEXT = 0,
    ACT_MATRIX_CHILD_CANCEL = 1,
    ACT_MATRIX_CHILD_OK = 2,
    ACT_MATRIX_CHILD_EDIT = 3,
    ACT_MATRIX_CHILD_HINT = 4,
    ACT_MATRIX_CHILD_GRID = 5, // its child 0 is the list of the 100 cells
    ACT_MATRIX_CHILD_KEYPAD = 6,
};
constexpr int32_t ACT_KEYPAD_CHILD_CLEAR = 10; // 0-9 are the digit buttons

// Cell types and messages.
enum : uint32_t {
    ACT_MATRIX_CELL_PLAIN = 0,
    ACT_MATRIX_CELL_LABEL = 1,
    ACT_MATRIX_CELL_CHALLENGE = 2,
    ACT_MATRIX_CELL_TYPES = 3,
};
enum : uint32_t {
    ACT_MATRIX_CELL_MSG_LABEL = 70,     // value: the character
    ACT_MATRIX_CELL_MSG_CHALLENGE = 71, // value: the character
    ACT_MATRIX_CELL_MSG_GET = 72,       // ActMatrixCellState* out
};
struct ActMatrixCellState {
    uint32_t type;
    char16_t character; // 0 for a plain cell
};

// The dialog; createParam: the reply's three u32 cells (null: nothing marked).
int32_t ActMatrixCardProc(const FrameMsgHdr* hdr, void* msg, void* result);
// A cell of the grid.
int32_t ActMatrixCellProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The keypad: notifies 6 {digit} for a digit and 7 {10} for the clear button.
int32_t ActMatrixKeypadProc(const FrameMsgHdr* hdr, void* msg, void* result);
// The grid's cell at an index (row x 10 + column), 0 when none.
uint32_t ActMatrixCardCell(uint32_t dialog, unsigned index);
// The position (0-9) each digit button holds after the last layout; false without a keypad.
bool ActMatrixKeypadPositions(uint32_t keypad, uint8_t positions[10]);

// ---- the one-time code ----------------------------------------------------------------------------
constexpr uint32_t ACT_AUTH_CODE_KIND_PHONE = 4; // the kind with its own explanation
constexpr unsigned ACT_AUTH_CODE_MAX = 8;
constexpr unsigned ACT_AUTH_CODE_READ = 16; // units the code is read into
constexpr uint32_t ACT_AUTH_CODE_URL = 10;

enum : int32_t {
    ACT_CODE_CHILD_TEXT = 0,
    ACT_CODE_CHILD_LINK = 1,
    ACT_CODE_CHILD_LABEL = 2,
    ACT_CODE_CHILD_EDIT = 3,
    ACT_CODE_CHILD_REMEMBER = 4,
    ACT_CODE_CHILD_OK = 5,
    ACT_CODE_CHILD_CANCEL = 6,
};

// createParam: the kind of the request (a value).
int32_t ActDlgAuthCodeProc(const FrameMsgHdr* hdr, void* msg, void* result);
