#pragma once

#include <QFlags>

// The string grid's behaviour switches.
enum TGridOption : unsigned {
    goFixedVertLine = 0x0001,    // vertical lines between fixed cells
    goFixedHorzLine = 0x0002,    // horizontal lines between fixed cells
    goVertLine = 0x0004,         // vertical lines between the other cells
    goHorzLine = 0x0008,         // horizontal lines between the other cells
    goRangeSelect = 0x0010,      // more than one cell can be selected
    goEditing = 0x0020,          // cells can be typed into
    goTabs = 0x0040,             // Tab and Shift+Tab move between cells
    goAlwaysShowEditor = 0x0080, // with editing on, the editor is open on the current cell
};
Q_DECLARE_FLAGS(TGridOptions, TGridOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TGridOptions)

// How a cell is being drawn.
enum TGridDrawStateFlag : unsigned {
    gdSelected = 0x1,
    gdFocused = 0x2,
    gdFixed = 0x4,
};
Q_DECLARE_FLAGS(TGridDrawState, TGridDrawStateFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TGridDrawState)
