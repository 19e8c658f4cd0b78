#include "MessageBox.h"
#include "ExceptionHandler.h"
#include "Exceptions.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(MessageBox, FullStopRule) {
    struct Case {
        QString message;
        QString shown;
    };
    const Case cases[] = {
        {"Failed to connect.", "Failed to connect."},
        {"Socket error 10054", "Socket error 10054."},
        {"Authentication failed", "Authentication failed."},
        {"List index out of bounds (8)", "List index out of bounds (8)"},
        {"Really?", "Really?."},
        {"path/", "path/."},
        {"minus-", "minus-"},
        {"comma,", "comma,"},
        {QString::fromUtf8("caf\xC3\xA9"), QString::fromUtf8("caf\xC3\xA9.")},
        {"", ""},
    };
    for (const Case& test : cases)
        EXPECT_EQ(MessageBox::WithFullStop(test.message), test.shown) << test.message.toStdString();
}

TEST(MessageBox, ExceptionDisplayShowsMessagesButNotTheSilentAbort) {
    std::vector<MessageBox::Shown> shown;
    MessageBox::SetReplacement([&](const MessageBox::Shown& box) { shown.push_back(box); });
    MessageBox::InstallAsExceptionDisplay();
    platform::Guarded([] { throw EAbort("TFormPlace: Unable to retrieve Root"); });
    platform::Guarded([] { throw EVM201("Socket error 11001"); });
    platform::Guarded([] { throw 42; });
    MessageBox::SetReplacement(nullptr);
    platform::SetExceptionDisplay(nullptr);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].caption, "Relvane");
    EXPECT_EQ(shown[0].text, "Socket error 11001.");
    EXPECT_EQ(shown[1].text, "Unknown error.");
}

} // namespace
