/*
 * Asks for a relay, a length and a unit in a small modal dialog and returns them as a
 * TPulseChoice. ShowPulseDialog creates the form from the caller's last choice, runs it through
 * exec or an installed runner, and copies the new choice out only when the dialog was accepted.
 * The rows of the unit list stand for entries of the Units table, so both must keep the same
 * order.
 */
#include "PulseFrm.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>

#include <algorithm>
#include <iterator>

namespace {

// The unit list's rows, in the order they are shown.
constexpr TVM201PulseUnit Units[] = {TVM201PulseUnit::puSeconds, TVM201PulseUnit::puMinutes,
                                     TVM201PulseUnit::puHours};

// Makes a label whose mnemonic moves the focus to buddy. The form has no layout, so the label is
// placed by hand and sized to its text.
QLabel* BuddyLabel(QWidget* parent, const char* name, const QString& text, QWidget* buddy, int left,
                   int top) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setBuddy(buddy);
    label->move(left, top);
    label->adjustSize();
    return label;
}

PulseDialogRunner& Runner() {
    static PulseDialogRunner runner;
    return runner;
}

} // namespace

TPulseForm::TPulseForm(const QStringList& relayNames, const TPulseChoice& choice, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("PulseForm"));
    setWindowTitle(QStringLiteral("Pulse"));
    if (owner)
        setFont(owner->font());
    setFixedSize(250, 113);

    RelayComboBox = new QComboBox(this);
    RelayComboBox->setObjectName(QStringLiteral("RelayComboBox"));
    RelayComboBox->setGeometry(70, 12, 168, 24);
    // The number beside the name: a card may leave names empty or give two relays the same one.
    for (int index = 0; index < relayNames.size(); ++index)
        RelayComboBox->addItem(QStringLiteral("%1: %2").arg(index + 1).arg(relayNames[index]));
    RelayLabel = BuddyLabel(this, "RelayLabel", QStringLiteral("&Relay:"), RelayComboBox, 12, 16);

    LengthSpinBox = new QSpinBox(this);
    LengthSpinBox->setObjectName(QStringLiteral("LengthSpinBox"));
    LengthSpinBox->setGeometry(70, 44, 62, 24);
    // Set before the value is filled in below, since the spin box forces a value into the range it
    // has at that moment.
    LengthSpinBox->setRange(MinLength, MaxLength);
    LengthLabel =
        BuddyLabel(this, "LengthLabel", QStringLiteral("&Length:"), LengthSpinBox, 12, 48);

    UnitComboBox = new QComboBox(this);
    UnitComboBox->setObjectName(QStringLiteral("UnitComboBox"));
    UnitComboBox->setGeometry(138, 44, 100, 24);
    // The same order as Units: row 1 is "minutes" here and puMinutes there.
    UnitComboBox->addItems(
        {QStringLiteral("seconds"), QStringLiteral("minutes"), QStringLiteral("hours")});

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(82, 80, 75, 25);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setGeometry(163, 80, 75, 25);
    // Without this, Cancel would become the default button while it has the focus. Now Enter still
    // means OK there, and the space bar presses Cancel.
    CancelButton->setAutoDefault(false);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    setTabOrder(RelayComboBox, LengthSpinBox);
    setTabOrder(LengthSpinBox, UnitComboBox);
    setTabOrder(UnitComboBox, OKButton);
    setTabOrder(OKButton, CancelButton);

    // An earlier choice may name a relay this list does not have: with four names an index of 6
    // becomes 3. The upper bound is the count less one and must not fall below 0, so relayNames
    // needs at least one entry.
    RelayComboBox->setCurrentIndex(
        std::clamp(choice.RelayIndex, 0, static_cast<int>(relayNames.size()) - 1));
    LengthSpinBox->setValue(choice.Length);
    // A unit that is not in the table leaves the list on its first row, seconds.
    for (int row = 0; row < static_cast<int>(std::size(Units)); ++row)
        if (Units[row] == choice.Unit)
            UnitComboBox->setCurrentIndex(row);
    RelayComboBox->setFocus();
}

TPulseChoice TPulseForm::Choice() const {
    TPulseChoice choice;
    choice.RelayIndex = RelayComboBox->currentIndex();
    choice.Length = LengthSpinBox->value();
    // A combo box without a selection reports -1, which the clamp turns into the first unit, so
    // the table is never read outside its bounds.
    choice.Unit =
        Units[std::clamp(UnitComboBox->currentIndex(), 0, static_cast<int>(std::size(Units)) - 1)];
    return choice;
}

bool ShowPulseDialog(QWidget* owner, const QStringList& relayNames, TPulseChoice& choice) {
    // The form is a child of owner, and owner may be destroyed while the modal loop runs, taking
    // the form with it. The QPointer then becomes null: the guard's delete does nothing, and the
    // result is false with choice unchanged.
    QPointer<TPulseForm> form = new TPulseForm(relayNames, choice, owner);
    // Frees the form on every way out, also when the runner throws.
    const auto freeForm = qScopeGuard([&form] { delete form.data(); });
    const int result = Runner() ? Runner()(*form) : form->exec();
    if (result != QDialog::Accepted || form.isNull())
        return false;
    choice = form->Choice();
    return true;
}

// Hands back the runner that was set before, so a caller can put it back; an empty runner brings
// back the real modal loop.
PulseDialogRunner SetPulseDialogRunner(PulseDialogRunner runner) {
    PulseDialogRunner previous = std::move(Runner());
    Runner() = std::move(runner);
    return previous;
}
