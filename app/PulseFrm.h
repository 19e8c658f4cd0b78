#pragma once

#include "CardModel.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

// What the pulse dialog asks for: which relay, and for how long it stays on.
struct TPulseChoice {
    int RelayIndex = 0;
    int Length = 1;
    TVM201PulseUnit Unit = TVM201PulseUnit::puSeconds;
};

// The pulse dialog: a relay by the card's names, a length of 1 to 255 and its unit. It only
// asks; the main window sends the card's pulse frame. A new dialog is made for every showing.
class TPulseForm : public QDialog {
    Q_OBJECT
public:
    // The card takes the length as one byte, and 0 would be no pulse at all.
    static constexpr int MinLength = 1;
    static constexpr int MaxLength = 255;

    // relayNames: the eight relays' names in relay order.
    TPulseForm(const QStringList& relayNames, const TPulseChoice& choice, QWidget* owner = nullptr);

    TPulseChoice Choice() const;

    QLabel* RelayLabel;
    QComboBox* RelayComboBox;
    QLabel* LengthLabel;
    QSpinBox* LengthSpinBox;
    QComboBox* UnitComboBox;
    QPushButton* OKButton;
    QPushButton* CancelButton;
};

// Shows a new pulse dialog modally over owner, starting from choice; on OK puts the dialog's
// choice into it and returns true. The dialog is freed also when showing it fails.
bool ShowPulseDialog(QWidget* owner, const QStringList& relayNames, TPulseChoice& choice);

// Shows the dialog modally and returns its result. Tests replace it to answer the dialog;
// nullptr restores exec().
using PulseDialogRunner = std::function<int(TPulseForm&)>;
PulseDialogRunner SetPulseDialogRunner(PulseDialogRunner runner);
