#pragma once

#include <QString>

#include <functional>
#include <optional>

// What the main window's title is made of.
struct TWindowTitleParts {
    // The program's name, first when there is room.
    QString Program;
    // The saved connection in use, or "" for a host typed by the user.
    QString CardName;
    // The connection's state in words ("Reconnecting in 3 s"), or "" when there is none to tell.
    QString Status;
    // The same in fewer words ("Retry in 3 s"), or "" when there is none.
    QString ShortStatus;
};

// The window's title: "Program - Card - Status", each part only when given. With a width
// budget (in the units measure gives), the status and the card's name stay readable: the
// program's name gives way first, then the status takes its short form, then the card's name
// is shortened with an ellipsis, and only when not even its first four letters fit does it go.
QString WindowTitle(const TWindowTitleParts& parts, std::optional<int> widthBudget = std::nullopt,
                    const std::function<int(const QString&)>& measure = {});
