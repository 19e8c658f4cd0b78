#pragma once

#include "WindowPlacementRecord.h"

class QWidget;

// Getting and setting a top-level Qt window's placement. The mapping:
// - showCmd: reported as 2 when minimised, 3 when maximised or full screen, else 1. When set,
//   2, 6 and 7 minimise and 3 maximises; every other value, hide (0) included, shows the
//   window normally, so no stored text can make the window vanish.
// - flags: WPF_RESTORETOMAXIMIZED is reported for a window minimised from the maximised state;
//   set together with a minimising showCmd, the window comes back maximised.
// - ptMinPosition, ptMaxPosition: Qt has no such positions; reported as (-1, -1), ignored.
// - rcNormalPosition: the normal (not minimised or maximised) geometry of the window's client
//   area, the part inside the frame, in virtual desktop coordinates, right and bottom exclusive.
//   The client area rather than the frame because the frame is only known once a window
//   manager has decorated the shown window; geometry reads back as it was set, shown or not.
//   A size outside the window's minimum and maximum size is bounded by them (a fixed-size
//   window is only moved). A rectangle that lies wholly outside every screen's available area
//   is moved onto the primary screen, so the window can always be reached.

// False for a widget that is not a window; the record is then unchanged.
bool GetWindowPlacement(const QWidget& window, TWindowPlacement& placement);
// False for a widget that is not a window; nothing is changed then.
bool SetWindowPlacement(QWidget& window, const TWindowPlacement& placement);
