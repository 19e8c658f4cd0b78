/*
 * Checks how TFormPlace turns a window's placement into one line of text and back, in registry
 * style settings and in an ini file, both kept in a temporary location. The fixture holds a window
 * with its component and reaches the same stored value through a store of its own, so Write is
 * judged by the text it leaves and Read by texts put there by hand. The remaining tests cover the
 * errors: bad numbers, failures of the store, and settings the component needs but was not given.
 */
#include "FormPlace.h"

#include "Exceptions.h"
#include "RegistryIniFile.h"
#include "TemporaryLocation.h"
#include "ThrownMessage.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {

const QString Section = QStringLiteral("VM201");
const QString Identifier = QStringLiteral("MainForm");

// A fixed-size main window and its placement component, set up as the program's is.
class FormPlaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Temporary.IsValid());
        Window.setObjectName(Identifier);
        Window.setFixedSize(320, 200);
        Window.setGeometry(200, 150, 320, 200);
        // The window becomes the component's parent and deletes it, so the fixture never does.
        Place = new TFormPlace(&Window, Temporary.Location);
        Place->SetIdentifier(Identifier);
        // The root is given without "Software\", which the component puts in front: Store() finds
        // the value under "Software\Vanterm\".
        Place->SetRoot(QStringLiteral("Vanterm\\"));
        Place->SetSection(Section);
        Place->SetUseRegistry(true);
    }

    TRegistryIniFile Store() const {
        return TRegistryIniFile(QStringLiteral("Software\\Vanterm\\"), Temporary.Location);
    }
    void Store(const QString& text) { Store().WriteString(Section, Identifier, text); }

    // Declared before the window: members are destroyed in reverse order, so the window and its
    // component go while the location still exists.
    TemporaryLocation Temporary;
    QWidget Window;
    TFormPlace* Place = nullptr;
};

TEST_F(FormPlaceTest, DefaultsComeFromTheOwner) {
    QWidget owner;
    owner.setObjectName(QStringLiteral("SomeForm"));
    QPointer<TFormPlace> place = new TFormPlace(&owner, Temporary.Location);
    EXPECT_EQ(place->Identifier(), QStringLiteral("SomeForm"));
    EXPECT_EQ(place->Section(), QStringLiteral("SomeForm"));
    EXPECT_EQ(place->Root(), QString());
    EXPECT_EQ(place->IniFileName(), QString());
    EXPECT_FALSE(place->UseRegistry());
    EXPECT_EQ(place->parent(), &owner);
    EXPECT_THROW(TFormPlace(nullptr, Temporary.Location), Exception);
}

TEST_F(FormPlaceTest, NothingStoredPlacesTheWindowAtTheDefault) {
    Place->Read();
    // Only the position changes to the default; the size stays the window's own.
    EXPECT_EQ(Window.geometry(), QRect(26, 26, 320, 200));
    EXPECT_EQ(Window.windowState(), Qt::WindowNoState);
    EXPECT_FALSE(Store().ValueExists(Section, Identifier));
}

TEST_F(FormPlaceTest, WriteStoresOneLineThatReadBringsBack) {
    Window.move(140, 90);
    Place->Write();
    TRegistryIniFile store = Store();
    EXPECT_EQ(store.GetDataType(Section, Identifier), TRegDataType::rdString);
    // The last four numbers are left, top, right and bottom, the latter two one past the edge: 140
    // + 320 = 460 and 90 + 200 = 290. The text ends with a space.
    EXPECT_EQ(store.ReadString(Section, Identifier, {}),
              QStringLiteral("0 1 -1 -1 -1 -1 140 90 460 290 "));

    Window.move(10, 10);
    Place->Read();
    EXPECT_EQ(Window.geometry(), QRect(140, 90, 320, 200));
}

TEST_F(FormPlaceTest, AMaximisedOrMinimisedWindowComesBackSo) {
    for (const Qt::WindowState state : {Qt::WindowMaximized, Qt::WindowMinimized}) {
        SCOPED_TRACE(state);
        QWidget shown;
        shown.setObjectName(Identifier);
        shown.setGeometry(60, 70, 300, 200);
        shown.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
        shown.setWindowState(state);
        // On the stack after its owner, so it is destroyed first and the owner has no child left
        // to delete.
        TFormPlace writer(&shown, Temporary.Location);
        writer.SetUseRegistry(true);
        writer.SetRoot(QStringLiteral("Vanterm\\"));
        writer.Write();
        // The second field holds the window's state: 1 is normal, 2 minimised, 3 maximised. The
        // rectangle remains the normal one, here 60 + 300 = 360 and 70 + 200 = 270.
        const int32_t showCmd = state == Qt::WindowMaximized ? 3 : 2;
        // No section was set, so the object name serves as both section and value name.
        EXPECT_EQ(Store().ReadString(Identifier, Identifier, {}),
                  QStringLiteral("0 %1 -1 -1 -1 -1 60 70 360 270 ").arg(showCmd));

        QWidget restored;
        restored.setObjectName(Identifier);
        TFormPlace reader(&restored, Temporary.Location);
        reader.SetUseRegistry(true);
        reader.SetRoot(QStringLiteral("Vanterm\\"));
        reader.Read();
        EXPECT_EQ(restored.windowState(), state);
        EXPECT_EQ(restored.normalGeometry().isValid() ? restored.normalGeometry()
                                                      : restored.geometry(),
                  QRect(60, 70, 300, 200));
    }
}

// An empty stored text is a conversion error, unlike a value that is missing, which gives the
// default place.
TEST_F(FormPlaceTest, StoredTextsAndWhatReadDoesWithThem) {
    const QRect before(200, 150, 320, 200);
    struct Case {
        const char* what;
        const char* text;
        QRect expected;      // the window afterwards
        const char* message; // the conversion error, or nullptr
    };
    // A rectangle counts only if left is less than right. Fields that are missing act as 0: left
    // -50 is below 0 and moves the window, left 50 is not and leaves it. Top 20 does not matter
    // there. Fields after the tenth are not even converted, so "junk" passes. The stored 300 by
    // 190 never resizes the fixed window. Off every screen, the window is brought to the bottom
    // right corner; bottomRight() is the last pixel inside, hence 319 and 199 for a size of 320 by
    // 200.
    const Case cases[] = {
        {"ten fields", "0 1 -1 -1 -1 -1 100 110 400 300", QRect(100, 110, 320, 200), nullptr},
        {"what Write writes", "0 1 -1 -1 -1 -1 100 110 400 300 ", QRect(100, 110, 320, 200),
         nullptr},
        {"more than ten", "0 1 -1 -1 -1 -1 100 110 400 300 7 8 junk", QRect(100, 110, 320, 200),
         nullptr},
        {"fewer, left negative", "0 1 -1 -1 -1 -1 -50 20", QRect(-50, 20, 320, 200), nullptr},
        {"fewer, left positive", "0 1 -1 -1 -1 -1 50 20", before, nullptr},
        {"left equals right", "0 1 -1 -1 -1 -1 400 110 400 300", before, nullptr},
        {"left beyond right", "0 1 -1 -1 -1 -1 500 110 400 300", before, nullptr},
        {"leading space", " 0 1 -1 -1 -1 -1 100 110 400 300", before,
         "'' is not a valid integer value"},
        {"two adjacent spaces", "0 1 -1 -1 -1 -1 100  110 400 300", before,
         "'' is not a valid integer value"},
        {"a letter in a field", "0 1 -1 -1 -1 -1 100 110 4O0 300", before,
         "'4O0' is not a valid integer value"},
        {"empty", "", before, "'' is not a valid integer value"},
        {"off every screen", "0 1 -1 -1 -1 -1 90000 90000 90320 90200",
         QRect(QGuiApplication::primaryScreen()->availableGeometry().bottomRight() -
                   QPoint(319, 199),
               QSize(320, 200)),
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same place, or a case expecting no move would see the previous
        // one's.
        Window.setGeometry(before);
        Store(QString::fromUtf8(c.text));
        if (c.message == nullptr)
            EXPECT_NO_THROW(Place->Read());
        else
            EXPECT_EQ(ThrownMessage<EConvertError>([&] { Place->Read(); }), c.message);
        // Checked after an error too: a text that fails to convert must not move the window
        // partway.
        EXPECT_EQ(Window.geometry(), c.expected);
    }
}

TEST_F(FormPlaceTest, StoreErrorsPassThrough) {
    Store().WriteInteger(Section, Identifier, 5);
    EXPECT_EQ(ThrownMessage<Exception>([&] { Place->Read(); }), "Invalid data type for 'MainForm'");
    // The doubled backslash leaves an empty key name in the middle, which the store refuses to
    // create.
    Place->SetSection(QStringLiteral("a\\\\b"));
    EXPECT_EQ(ThrownMessage<Exception>([&] { Place->Write(); }), "Failed to create key a\\\\b");
}

// The placement shares its key with the program's connection settings, so Write must replace its
// own value alone.
TEST_F(FormPlaceTest, WriteKeepsTheOtherSettingsOfTheKey) {
    Store().WriteString(Section, QStringLiteral("Host"), QStringLiteral("card.local"));
    Place->Write();
    EXPECT_EQ(Store().ReadString(Section, QStringLiteral("Host"), {}),
              QStringLiteral("card.local"));
}

TEST_F(FormPlaceTest, AnUnnamedStoreIsASilentAbort) {
    Place->SetRoot(QString());
    EXPECT_EQ(ThrownMessage<EAbort>([&] { Place->Read(); }), "TFormPlace: Unable to retrieve Root");
    EXPECT_EQ(ThrownMessage<EAbort>([&] { Place->Write(); }),
              "TFormPlace: Unable to retrieve Root");

    // With the registry off, the ini file's name is what counts: a root that is now set does not
    // help.
    Place->SetUseRegistry(false);
    Place->SetRoot(QStringLiteral("Vanterm\\"));
    EXPECT_EQ(ThrownMessage<EAbort>([&] { Place->Read(); }),
              "TFormPlace: Unable to retrieve IniFileName");
    EXPECT_EQ(ThrownMessage<EAbort>([&] { Place->Write(); }),
              "TFormPlace: Unable to retrieve IniFileName");
}

// The placement is taken before the store is opened, so its failure comes first.
TEST_F(FormPlaceTest, AnOwnerWithoutAPlacementIsASilentAbort) {
    QWidget child(&Window);
    TFormPlace place(&child, Temporary.Location);
    // The root is left empty, so opening the store first would give the error about Root instead.
    place.SetUseRegistry(true);
    EXPECT_EQ(ThrownMessage<EAbort>([&] { place.Write(); }),
              "TFormPlace: Unable to retrieve window placement");
}

TEST_F(FormPlaceTest, TheIniFileStoreWorksTheSameWay) {
    Place->SetUseRegistry(false);
    // A relative name is taken from the configuration directory, an absolute one, as below, is
    // used as it stands.
    Place->SetIniFileName(QStringLiteral("relvane/placement.ini"));
    Window.move(33, 44);
    Place->Write();
    EXPECT_TRUE(
        QFileInfo::exists(Temporary.Location.ConfigDir + QStringLiteral("/relvane/placement.ini")));
    Window.move(0, 0);
    Place->Read();
    EXPECT_EQ(Window.pos(), QPoint(33, 44));

    const QString absolute = Temporary.Root() + QStringLiteral("/elsewhere.ini");
    Place->SetIniFileName(absolute);
    Place->Write();
    EXPECT_TRUE(QFileInfo::exists(absolute));
}

} // namespace
