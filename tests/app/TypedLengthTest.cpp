// The typing limits of the window's port field and the sign-in dialog's fields, typed into
// with real key events after the program has put its own text there.
#include "MainWindowFixture.h"
#include "QtPrinting.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

// Prepare branches on this: Port reaches its text through the command line, the other two through
// the dialog's line edits.
enum class Field { UserName, Password, Port };

using Typing = void (*)(QLineEdit*);

// One row of the table; expected is the whole text left in the field once typing has sent its last
// key, not just the part that was added.
struct TypingCase {
    const char* name;
    Field field;
    // What the program put there first: the port from "-p", the credentials as the window
    // fills the dialog.
    QString programText;
    // A plain function pointer, so a row's lambda can capture nothing and has to spell out its
    // keys itself.
    Typing typing;
    QString expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TypingCase; without it a failing row is printed as raw bytes.
void PrintTo(const TypingCase& test, std::ostream* out) {
    *out << test.name;
}

// Sends one press and release per character, so the field judges each one on its own and takes the
// part that fits, unlike Paste.
void Type(QLineEdit* edit, const char* text) {
    QTest::keyClicks(edit, text);
}
void Press(QLineEdit* edit, Qt::Key key, int times = 1, Qt::KeyboardModifiers modifiers = {}) {
    for (int count = 0; count < times; ++count)
        QTest::keyClick(edit, key, modifiers);
}
void End(QLineEdit* edit) {
    Press(edit, Qt::Key_End);
}
void Home(QLineEdit* edit) {
    Press(edit, Qt::Key_Home);
}
// Selects count characters left of the cursor.
void SelectLeft(QLineEdit* edit, int count) {
    // Shift keeps the selection's anchor in place while the cursor moves, so the next character
    // typed replaces the count characters.
    Press(edit, Qt::Key_Left, count, Qt::ShiftModifier);
}
void SelectAll(QLineEdit* edit) {
    Press(edit, Qt::Key_A, 1, Qt::ControlModifier);
}
void Backspace(QLineEdit* edit, int times = 1) {
    Press(edit, Qt::Key_Backspace, times);
}
// Takes back one step of the line edit's history; how much that is depends on which edits it has
// merged.
void Undo(QLineEdit* edit) {
    Press(edit, Qt::Key_Z, 1, Qt::ControlModifier);
}
// A character no key of the test's keyboard has, as an input method would send it.
void TypeCharacter(QLineEdit* edit, QChar character) {
    // The key code says nothing here; the line edit works from the text the event carries.
    QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(character), {});
}
void Paste(QLineEdit* edit, const char* text) {
    // The clipboard is shared by the whole process, so the text is set right before each paste. It
    // arrives as one insertion and is judged as a whole.
    QGuiApplication::clipboard()->setText(QString::fromUtf8(text));
    Press(edit, Qt::Key_V, 1, Qt::ControlModifier);
}

// Three characters more than the nine that typing can reach in the sign-in fields.
const QString Twelve = QStringLiteral("abcdefghijkl");

// MainWindowTest is already a test fixture, so only the parameter interface is added;
// TestWithParam would bring in a second ::testing::Test base.
class TypingLimits : public MainWindowTest, public ::testing::WithParamInterface<TypingCase> {
protected:
    // Leaves the chosen field holding programText and returns it without handing over ownership.
    // Start comes first in both branches, before Form or Dialog is used.
    QLineEdit* Prepare(const TypingCase& test) {
        if (test.field == Field::Port) {
            // The text goes through the program's own reading of "-p", which is how a value such
            // as "97a" gets into the field.
            Start({QStringLiteral("-p"), test.programText});
            return Form->Ui().PortEdit;
        }
        Start();
        QLineEdit* edit = test.field == Field::UserName ? Dialog->txtUsername : Dialog->txtPassword;
        edit->setText(test.programText);
        Dialog->show();
        // Key events need an active window. EXPECT is used because ASSERT returns without a value
        // and would not compile in a method that returns a pointer.
        EXPECT_TRUE(QTest::qWaitForWindowActive(Dialog));
        return edit;
    }
};

TEST_P(TypingLimits, TypedTextIsJudgedByWhatItInserts) {
    const TypingCase& test = GetParam();
    QLineEdit* edit = Prepare(test);
    // Stops here on a mismatch, since the keys that follow would start from the wrong text.
    ASSERT_EQ(edit->text(), test.programText) << "the program's own text is never cut";
    edit->setFocus();
    test.typing(edit);
    EXPECT_EQ(edit->text(), test.expected);
    // Has to hold for long or lettered program text too, such as "97a12", and for a field left
    // empty.
    EXPECT_TRUE(edit->hasAcceptableInput());
}

// The same rules hold for the user name and the password, so most rows name one of them.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypingLimits,
    ::testing::Values(
        TypingCase{"NineCharactersAtMost", Field::UserName, "",
                   [](QLineEdit* edit) { Type(edit, "abcdefghijkl"); }, "abcdefghi"},
        TypingCase{"NothingAddedToALongerProgramText", Field::UserName, Twelve,
                   [](QLineEdit* edit) {
                       // Both ends are tried, because a full field must refuse a character
                       // wherever the cursor stands.
                       End(edit);
                       Type(edit, "xy");
                       Home(edit);
                       Type(edit, "z");
                   },
                   Twelve},
        TypingCase{"NothingAddedToALongerPassword", Field::Password, Twelve,
                   [](QLineEdit* edit) {
                       End(edit);
                       Type(edit, "xy");
                   },
                   Twelve},
        TypingCase{"ShortenedStaysShortened", Field::UserName, Twelve,
                   [](QLineEdit* edit) {
                       End(edit);
                       // 12 - 2 leaves 10, still above nine, so none of the three letters goes in.
                       Backspace(edit, 2);
                       Type(edit, "xyz");
                   },
                   "abcdefghij"},
        TypingCase{"ShortenedBelowTheLimitFillsUpToIt", Field::Password, Twelve,
                   [](QLineEdit* edit) {
                       End(edit);
                       // 12 - 5 leaves the seven letters "abcdefg"; v and w fill the field to nine
                       // and xyz are refused.
                       Backspace(edit, 5);
                       Type(edit, "vwxyz");
                   },
                   "abcdefgvw"},
        TypingCase{"TypingOverASelectionMayKeepTheLength", Field::UserName, Twelve,
                   [](QLineEdit* edit) {
                       End(edit);
                       // "x" replaces "jkl" and brings 12 down to 10: over nine, but no longer
                       // than before, so it is taken. "y" would grow the text to 11 and is
                       // refused.
                       SelectLeft(edit, 3);
                       Type(edit, "xyz");
                   },
                   "abcdefghix"},
        TypingCase{"TypingOverASelectedPassword", Field::Password, Twelve,
                   [](QLineEdit* edit) {
                       SelectAll(edit);
                       // "0" replaces all twelve characters, then the digits up to 8 make nine and
                       // the last one is refused.
                       Type(edit, "0123456789");
                   },
                   "012345678"},
        // Moving the cursor separates the two removals, so the undo brings back one of them.
        TypingCase{"UndoBringsTheProgramTextBackAndTheLimitStillHolds", Field::UserName, Twelve,
                   [](QLineEdit* edit) {
                       End(edit);
                       Backspace(edit);
                       // After "l" is gone the cursor moves between "j" and "k", so the second
                       // removal takes "j". Undo restores "j" alone, leaving 11 characters, and
                       // "xy" finds no room.
                       Press(edit, Qt::Key_Left);
                       Backspace(edit);
                       Undo(edit);
                       End(edit);
                       Type(edit, "xy");
                   },
                   "abcdefghijk"},
        TypingCase{"APasteLongerThanTheLimitIsRefusedWhole", Field::UserName, "ab",
                   [](QLineEdit* edit) { Paste(edit, "0123456789"); }, "ab"},
        TypingCase{"DigitsOnlyAndFiveAtMost", Field::Port, "",
                   [](QLineEdit* edit) { Type(edit, "1a2-3 4.5678"); }, "12345"},
        TypingCase{"OtherDigitsThanAsciiRefused", Field::Port, "",
                   [](QLineEdit* edit) {
                       // The ASCII digits around the two others show that the field goes on taking
                       // input after a refusal. QChar::isDigit is true for both refused
                       // characters, so it could not serve as the check.
                       Type(edit, "1");
                       TypeCharacter(edit, QChar(0x0662)); // ARABIC-INDIC DIGIT TWO
                       TypeCharacter(edit, QChar(0xFF13)); // FULLWIDTH DIGIT THREE
                       Type(edit, "4");
                   },
                   "14"},
        TypingCase{"ALetterOverASelectionIsRefused", Field::Port, "9760",
                   [](QLineEdit* edit) {
                       SelectAll(edit);
                       // A refused letter must not delete the selection either: "9760" stays
                       // whole, first with all of it selected, then with only the last digit.
                       Type(edit, "a");
                       End(edit);
                       SelectLeft(edit, 1);
                       Type(edit, "b");
                   },
                   "9760"},
        TypingCase{"ADigitOverASelectionIsTaken", Field::Port, "9760",
                   [](QLineEdit* edit) {
                       SelectAll(edit);
                       Type(edit, "8");
                   },
                   "8"},
        TypingCase{"APasteWithALetterIsRefused", Field::Port, "",
                   [](QLineEdit* edit) { Paste(edit, "12a"); }, ""},
        TypingCase{"DigitsAroundALetterTheProgramPutThere", Field::Port, "97a",
                   [](QLineEdit* edit) {
                       End(edit);
                       // "1" goes in, "b" is refused and "2" makes "97a12", five characters, so
                       // the "5" at the front no longer fits.
                       Type(edit, "1b2");
                       Home(edit);
                       Type(edit, "5");
                   },
                   "97a12"},
        TypingCase{"DigitsBeforeALetterTheProgramPutThere", Field::Port, "97a",
                   [](QLineEdit* edit) {
                       Home(edit);
                       // Only the inserted character is judged: three characters leave room, and
                       // the "a" already there does not block the digit.
                       Type(edit, "5");
                   },
                   "597a"},
        TypingCase{"TheLetterCanBeRemoved", Field::Port, "97a",
                   [](QLineEdit* edit) {
                       End(edit);
                       Backspace(edit);
                       Type(edit, "60");
                   },
                   "9760"},
        TypingCase{"NoDigitAddedToALongerPort", Field::Port, "123456",
                   [](QLineEdit* edit) {
                       End(edit);
                       // Six characters are already over five, so both ends refuse.
                       Type(edit, "7");
                       Home(edit);
                       Type(edit, "0");
                   },
                   "123456"},
        TypingCase{"ADigitOverOneOfALongerPort", Field::Port, "123456",
                   [](QLineEdit* edit) {
                       End(edit);
                       SelectLeft(edit, 1);
                       // "7" replaces "6" and the length stays six, which is allowed; "8" would
                       // make seven.
                       Type(edit, "78");
                   },
                   "123457"},
        TypingCase{"ALongerPortShortenedToTheLimitIsFull", Field::Port, "123456",
                   [](QLineEdit* edit) {
                       End(edit);
                       Backspace(edit);
                       // Five are left after the removal, exactly the limit, so even the digit
                       // just deleted cannot come back.
                       Type(edit, "6");
                   },
                   "12345"}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
