#include "Action.h"

#include "ExceptionHandler.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QSignalBlocker>

TAction::TAction(const QString& objectName, const QString& caption, QObject* parent)
    : QAction(caption, parent) {
    setObjectName(objectName);
    // Checkable so menus draw the mark; the mark itself is ours (see triggered below).
    setCheckable(true);
    connect(this, &QAction::triggered, this, [this] {
        {
            // QAction has already flipped its own mark and told the controls; put back the one
            // we keep, and tell them again, so that none keeps the flipped one.
            const QSignalBlocker blocker(this);
            QAction::setChecked(FChecked);
        }
        emit changed();
        platform::Guarded([this] {
            if (OnExecute)
                OnExecute(*this);
        });
    });
}

void TAction::SetHint(const QString& hint) {
    FHint = hint;
    setToolTip(hint);
    setStatusTip(hint);
}

// Every control bound to the action shows the mark again, also when it equals the last one
// set: a control may show another (a check box the user clicked), and a report equal to the
// last one seen must still correct it.
void TAction::SetChecked(bool checked) {
    FChecked = checked;
    if (QAction::isChecked() != checked)
        QAction::setChecked(checked);
    else
        emit changed();
}

void TAction::Execute() {
    if (isEnabled())
        trigger();
}

void LinkCheckBox(QCheckBox* checkBox, TAction* action) {
    const auto show = [checkBox, action] {
        const QSignalBlocker blocker(checkBox);
        checkBox->setText(action->text());
        checkBox->setToolTip(action->Hint());
        checkBox->setEnabled(action->isEnabled());
        checkBox->setChecked(action->Checked());
    };
    show();
    QObject::connect(action, &QAction::changed, checkBox, show);
    // clicked, not toggled: only the user's click runs the command.
    QObject::connect(checkBox, &QCheckBox::clicked, action, [action, show] {
        action->Execute();
        show();
    });
}

void LinkButton(QAbstractButton* button, TAction* action) {
    const auto show = [button, action] {
        button->setText(action->text());
        button->setToolTip(action->Hint());
        button->setEnabled(action->isEnabled());
    };
    show();
    QObject::connect(action, &QAction::changed, button, show);
    QObject::connect(button, &QAbstractButton::clicked, action, [action] { action->Execute(); });
}
