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
            // QAction has already flipped its own mark; put back the one we keep.
            const QSignalBlocker blocker(this);
            QAction::setChecked(FChecked);
        }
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

void TAction::SetChecked(bool checked) {
    FChecked = checked;
    QAction::setChecked(checked);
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
