#pragma once

#include <QAction>

#include <functional>

class QAbstractButton;
class QCheckBox;

// A named command with caption, hint, shortcut, enabled state, check state and tag.
// Unlike a checkable QAction it never checks itself when executed: only SetChecked changes
// the check mark, so a relay's mark always shows what the card reported.
class TAction : public QAction {
    Q_OBJECT
public:
    TAction(const QString& objectName, const QString& caption, QObject* parent);

    int Tag() const { return FTag; }
    void SetTag(int tag) { FTag = tag; }
    // QAction::toolTip falls back to the caption; a control without a hint shows none.
    const QString& Hint() const { return FHint; }
    void SetHint(const QString& hint);
    bool Checked() const { return FChecked; }
    void SetChecked(bool checked);

    // Runs with the action as sender; exceptions go to the application's handler.
    std::function<void(TAction& sender)> OnExecute;

    // Runs the command as a click or shortcut would; a disabled action does nothing.
    void Execute();

private:
    QString FHint;
    bool FChecked = false;
    int FTag = 0;
};

// A check box that shows an action's caption, hint, enabled and check state and executes it
// when the user clicks it. States set from the program never execute the action.
void LinkCheckBox(QCheckBox* checkBox, TAction* action);

// A button that shows the action's caption, hint and enabled state and executes it on click.
void LinkButton(QAbstractButton* button, TAction* action);
